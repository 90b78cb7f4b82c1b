// Laser-wall posts (kind 14): links, beams and their cells, the beam test,
// the armed posts' missiles. Wall cannons are in building_wall_cannon.cpp.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/dynamic.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"
#include "game/world/world.h"

using namespace building_links;

namespace {

// Runs the laser-wall posts: links between pairs of posts, the beams on those links and the
// missiles of armed posts. A link is entered on both posts, while a beam is recorded only on the
// post that raised it, so lookups ask both sides. Raising a beam creates its effects, orders
// allied ground units away and sets kBeamBit in the occupancy of the cells between the posts;
// dropping it undoes the marks and then restores those of other beams nearby. StepLaserWallPost
// damages what stands in new beams until they are clear, then lets an armed post look for a
// target.
enum : uint8_t { kBeamBit = 0x02 };

// Whole-number length, reached by a rough estimate that is then walked down: 3 and 4 give s = 25,
// an estimate of 12 and a result of 5. The squares need 64 bits, as 65535 squared does not fit in
// 32.
int32_t IntDistance(int32_t dx, int32_t dy) {
  const int64_t s = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
  int64_t r = 0;
  while ((r + 1) * (r + 1) <= s) r += std::max<int64_t>(1, (s / std::max<int64_t>(r, 1) - r) / 2);
  while (r * r > s) --r;
  return static_cast<int32_t>(r);
}

// Null when the slot's owner is not a player or there is none.
CPlayer* OwnerOfSlot(CObjectWorld* world, int32_t slot) { return dynamic_cast<CPlayer*>(world->GetSlotOwner(slot)); }

}  // namespace

// --- links ---------------------------------------------------------------------------------

int32_t CBuilding::FindWallLink(const CBuilding* post) const {
  // The index matters beyond the lookup: m_arrWallBeamLink names a beam's link by it.
  for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i)
    if (post && m_arrWallLinks[i] == post) return i;
  return -1;
}

bool CBuilding::ConnectLaserWall(CStoreable* post) {
  CBuilding* other = dynamic_cast<CBuilding*>(post);
  if (!other || other->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST || !CanLinkLaserPost(other)) return false;
  AddWallLink(other, 0);
  return true;
}

bool CBuilding::DisconnectLaserWall(CStoreable* post) {
  CBuilding* other = dynamic_cast<CBuilding*>(post);
  if (!other || other->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST || !IsLinkedLaserPost(other)) return false;
  RemoveWallLink(other, 0);
  return true;
}

// With reverse set, only this side's entry is made, which ends the mutual call. The beam is raised
// after both posts have their entry, and only if both have power.
void CBuilding::AddWallLink(CBuilding* post, int32_t reverse) {
  if (!post || post == this) return;
  m_arrWallLinks.Add(post);
  if (reverse) return;
  post->AddWallLink(this, 1);
  if (m_bPowerOn && post->m_bPowerOn) RaiseBeam(post);
}

void CBuilding::RemoveWallLink(CBuilding* post, int32_t reverse) {
  const int32_t index = FindWallLink(post);
  if (index < 0) return;
  // Keeps post alive to the end of the function, whatever references the links give up in between.
  post->AddRef();
  // Must come before RemoveAt, because DropBeam finds the link and its beams by index.
  DropBeam(post);
  m_arrWallLinks.RemoveAt(index);
  if (!reverse) post->RemoveWallLink(this, 1);
  // Links behind the removed one move down, and the beam entries must follow. With links A, B, C
  // and B removed, a beam to C changes from 2 to 1.
  for (int32_t i = 0; i < m_arrWallBeamLink.GetSize(); ++i)
    if (m_arrWallBeamLink[i] > index) m_arrWallBeamLink[i] = m_arrWallBeamLink[i] - 1;
  post->Release();
}

// With reverse 0 a beam raised by either post counts; with 1 only this post's own entries do,
// which also stops the two posts from asking each other endlessly.
bool CBuilding::HasBeamTo(CBuilding* post, int32_t reverse) {
  const int32_t index = FindWallLink(post);
  if (index >= 0)
    for (int32_t i = 0; i < m_arrWallBeamLink.GetSize(); ++i)
      if (m_arrWallBeamLink[i] == index) return true;
  return !reverse && post && post->HasBeamTo(this, 1);
}

// --- beams ---------------------------------------------------------------------------------

void CBuilding::RaiseBeam(CBuilding* post) {
  // Without a link there is no index to file the beam under, and a beam already raised from either
  // side must not be doubled.
  if (FindWallLink(post) < 0 || HasBeamTo(post, 0)) return;
  CreateBeamEffects(post);
  if (!m_pStateEffect) ShowPostEffect();
  if (!post->m_pStateEffect) post->ShowPostEffect();
  // Units get their orders before the cells are marked, while route data does not yet treat the
  // beam as raised.
  PushUnitsOffBeam(post);
  SetBeamCells(post, 1);
  // A set flag with a zero counter makes the next StepLaserWallPost test the beam at once.
  m_nPendingFlag = 1;
  m_nCounter2 = 0;
  ++GetBuildingStatistics().nBeamsRaised;
}

// One beam per shared "BULLET1".."BULLET8"; a post pair without shared
// mounts or without a beam effect record keeps one entry without an effect,
// so that the beam (and the cells it marked) is still known when it drops.
void CBuilding::CreateBeamEffects(CBuilding* post) {
  const int32_t index = FindWallLink(post);
  const ParamID record = static_cast<ParamID>(RecordInt(BV_BEAM_EFFECT));
  const int32_t before = m_arrWallBeams.GetSize();
  if (record && m_pWorld && GetParamRecord(record)) {
    for (int32_t m = MP_BULLET1; m < MP_BULLET1 + 8; ++m) {
      int32_t ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
      if (!HasMountPoint(m) || !post->HasMountPoint(m)) continue;
      if (!GetMountPointOffset(m, m_Dir.heading, &ax, &ay, &az) ||
          !post->GetMountPointOffset(m, post->m_Dir.heading, &bx, &by, &bz))
        continue;
      CDynamic* beam = new CDynamic();
      if (!beam) break;
      beam->SetTemplate(record);
      // Whoever sees either post sees the beam.
      beam->SetSeenMask(static_cast<uint16_t>(GetSeenMask() | post->GetSeenMask()));
      const auto clamp = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
      beam->CreatePosition(m_pWorld, CPosition{clamp(m_Pos.x + ax), clamp(m_Pos.y + ay), clamp(m_Pos.z + az)}, m_Dir, 0,
                           0, 0);
      beam->SetOffset(CPosition{clamp(post->m_Pos.x + bx), clamp(post->m_Pos.y + by), clamp(post->m_Pos.z + bz)});
      m_arrWallBeams.Add(beam);
      m_arrWallBeamLink.Add(index);
      beam->Release();
    }
  }
  // Both lists grow together, so an entry in one always has its partner at the same index in the
  // other.
  if (m_arrWallBeams.GetSize() == before) {
    m_arrWallBeams.Add(nullptr);
    m_arrWallBeamLink.Add(index);
  }
}

// The sound does not depend on the effect: it is raised even when the record, mount point or world
// needed for the effect is absent.
void CBuilding::ShowPostEffect() {
  RaiseSoundEvent(256);
  const ParamID record = static_cast<ParamID>(RecordInt(BV_WORK_EFFECT));
  if (!record || !GetParamRecord(record) || !HasMountPoint(MP_FXEFFECT) || !m_pWorld) return;
  CDynamic* effect = new CDynamic();
  if (!effect) return;
  effect->SetTemplate(record);
  effect->SetSeenMask(GetSeenMask());
  int32_t x = 0, y = 0, z = 0;
  GetMountPointOffset(MP_FXEFFECT, m_Dir.heading, &x, &y, &z);
  const auto clamp = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
  effect->CreatePosition(m_pWorld, CPosition{clamp(m_Pos.x + x), clamp(m_Pos.y + y), clamp(m_Pos.z + z)}, m_Dir, 0, 0,
                         0);
  Hold(&m_pStateEffect, static_cast<CGameObject*>(effect));
  effect->Release();
}

// The effect stays as long as a beam to any linked post remains, whichever side raised it.
// DropBeam therefore has to remove its entries before calling this.
void CBuilding::HidePostEffectIfUnlinked() {
  ClearSoundEvent(256);
  if (!m_pStateEffect) return;
  for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i)
    if (HasBeamTo(m_arrWallLinks[i], 0)) return;
  if (auto* s = dynamic_cast<CStoreable*>(m_pStateEffect); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
  Drop(&m_pStateEffect);
}

void CBuilding::DropBeam(CBuilding* post) {
  const int32_t index = FindWallLink(post);
  if (index < 0) return;
  // The beam stands on whichever post raised it.
  if (!HasBeamTo(post, 1)) {
    // Hands the work to the post that raised the beam. Checking that it really has one keeps the
    // two calls from bouncing back and forth.
    if (post->HasBeamTo(this, 1)) post->DropBeam(this);
    return;
  }
  post->AddRef();
  // Runs backwards because RemoveAt shifts the later entries, and one link may have up to eight
  // beams.
  for (int32_t i = m_arrWallBeamLink.GetSize() - 1; i >= 0; --i) {
    if (m_arrWallBeamLink[i] != index) continue;
    if (auto* s = dynamic_cast<CStoreable*>(m_arrWallBeams[i]); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
    m_arrWallBeams.RemoveAt(i);
    m_arrWallBeamLink.RemoveAt(i);
  }
  HidePostEffectIfUnlinked();
  post->HidePostEffectIfUnlinked();
  // Comes after the entries are gone: clearing the cells makes nearby posts mark their beams
  // again, and an entry still present would bring this beam's cells back.
  SetBeamCells(post, 0);
  ++GetBuildingStatistics().nBeamsDropped;
  post->Release();
}

// Lists the cells strictly between the two posts, in order from this one, by stepping about half a
// cell at a time. From the centre of (10, 5) to that of (13, 5) the x values 2816, 2944, 3072 and
// 3200 give cells 11 and 12, each listed once, and 3328 falls in the end cell and stops the walk.
void CBuilding::CollectLineCells(const CBuilding* other, std::vector<CGateCell>* cells) const {
  cells->clear();
  const int32_t dx = other->m_Pos.x - m_Pos.x, dy = other->m_Pos.y - m_Pos.y;
  const int32_t length = IntDistance(dx, dy);
  if (length <= 0) return;
  const int32_t sx = dx * 128 / length, sy = dy * 128 / length;
  const CGateCell start{CellX(), CellY()}, end{other->CellX(), other->CellY()};
  int32_t x = m_Pos.x, y = m_Pos.y;
  for (int32_t i = 0; i < length / 128; ++i) {
    x += sx, y += sy;
    const CGateCell c{x >> 8, y >> 8};
    if (c == end) break;
    if (c == start || (!cells->empty() && cells->back() == c)) continue;
    cells->push_back(c);
  }
}

void CBuilding::SetBeamCells(CBuilding* post, int32_t raise) {
  if (!m_pWorld || !post) return;
  std::vector<CGateCell> cells;
  CollectLineCells(post, &cells);
  // The rectangle grows only by cells whose bit really changes; r still at -1 means none did, and
  // no route update is needed.
  int32_t l = 0x7FFFFFFF, t = 0x7FFFFFFF, r = -1, b = -1;
  for (const CGateCell& c : cells) {
    uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    if (!occ || ((*occ & kBeamBit) != 0) == (raise != 0)) continue;
    *occ = static_cast<uint8_t>(raise ? (*occ | kBeamBit) : (*occ & ~kBeamBit));
    l = std::min(l, c.x), r = std::max(r, c.x), t = std::min(t, c.y), b = std::max(b, c.y);
  }
  if (r >= 0) {
    const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
    // The update stays 16 cells away from each map edge, so a beam entirely within that margin
    // changes its bits without one.
    l = std::max(l, 16), t = std::max(t, 16), r = std::min(r, w - 17), b = std::min(b, h - 17);
    if (l <= r && t <= b)
      if (auto* world = dynamic_cast<CWorld*>(m_pWorld)) world->UpdateRouteDataInRect(CRect32{l, t, r, b});
  }
  // One bit serves all beams, so clearing it also wipes the mark where another beam crosses. The
  // remaining beams put their cells back.
  if (!raise) RemarkNearbyBeams();
}

// Only adds marks. A cell already marked is skipped together with its route refresh, so repeating
// the call costs no further updates.
void CBuilding::MarkBeamCells(CBuilding* post) {
  if (!m_pWorld || !post) return;
  std::vector<CGateCell> cells;
  CollectLineCells(post, &cells);
  const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
  for (const CGateCell& c : cells) {
    uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    if (!occ || (*occ & kBeamBit)) continue;
    *occ |= kBeamBit;
    if (c.x >= 16 && c.y >= 16 && c.x <= w - 17 && c.y <= h - 17) m_pWorld->RefreshRoutesAround(c.x, c.y);
  }
}

void CBuilding::RemarkBeams() {
  // Asking with reverse 1 lets each beam be marked by the post that raised it, not by both.
  for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i)
    if (HasBeamTo(m_arrWallLinks[i], 1)) MarkBeamCells(m_arrWallLinks[i]);
}

void CBuilding::RemarkNearbyBeams() {
  if (!m_pWorld) return;
  // Each unit of BV_WALL_REACH counts as 512, the width of two cells. Posts of all 16 slots are
  // considered, since a crossing beam may belong to another player.
  const int64_t reach = static_cast<int64_t>(RecordInt(BV_WALL_REACH)) * 512;
  for (int32_t slot = 0; slot < 16; ++slot) {
    CPlayer* p = OwnerOfSlot(m_pWorld, slot);
    if (!p) continue;
    for (CActive* a : p->m_arrBuildings) {
      CBuilding* b = dynamic_cast<CBuilding*>(a);
      if (!b || b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST || !(b->m_nFlags & OBJ_ON_GRID) ||
          b->m_pWorld != m_pWorld)
        continue;
      if (GameDistance(std::abs(b->m_Pos.x - m_Pos.x), std::abs(b->m_Pos.y - m_Pos.y)) < reach) b->RemarkBeams();
    }
  }
}

void CBuilding::PushUnitsOffBeam(CBuilding* post) {
  if (!m_pWorld || !m_pPlayer) return;
  const int32_t dx = post->m_Pos.x - m_Pos.x, dy = post->m_Pos.y - m_Pos.y;
  // The lower bound keeps the divisions below away from zero.
  const int32_t d = std::max(256, GameDistance(std::abs(dx), std::abs(dy)));
  CPlayer* owner = Owner();
  std::vector<CGateCell> cells;
  CollectLineCells(post, &cells);
  const int32_t maxX = m_pWorld->GetWidthInCells() * 256 - 1, maxY = m_pWorld->GetHeightInCells() * 256 - 1;
  for (const CGateCell& c : cells) {
    const int32_t bx = c.x >> 2, by = c.y >> 2;
    if (bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    std::vector<CUnit*> standing;
    for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
      // Parts lead up to the object that owns them, so one unit can turn up several times in a
      // block; the search in standing keeps it to a single order.
      CStoreable* top = o;
      while (top->m_pOwner) top = top->m_pOwner;
      if (!IsClassOf(top->GetClassID(), CLASS_UNIT) || !IsLive(top)) continue;
      auto* u = static_cast<CUnit*>(top);
      if (u->GetMovementKind() != MOVEMENT_GROUND || u->CellX() != c.x || u->CellY() != c.y) continue;
      if (!owner || !owner->IsAllyObject(u)) continue;
      if (std::find(standing.begin(), standing.end(), u) == standing.end()) standing.push_back(u);
    }
    // Orders go out after the walk through the block, so nothing they do can disturb the m_pNext
    // chain while it is followed.
    for (CUnit* u : standing)
      if (CCommand* move = new CCommand(eCommandMove)) {
        // The shift is scaled by 768, three cells. For a beam along the x axis dy is 0, so only y
        // changes.
        move->m_nValues[0] = static_cast<uint16_t>(std::clamp(u->m_Pos.x + dy * 768 / d, 0, maxX));
        move->m_nValues[1] = static_cast<uint16_t>(std::clamp(u->m_Pos.y + dx * 768 / d, 0, maxY));
        move->m_nValues[2] = u->m_Pos.z;
        u->StartCommand(move, 0, 0);
        move->Release();
      }
  }
}

// --- the post's tick -------------------------------------------------------------------------

int32_t CBuilding::StepLaserWallPost() {
  SelectAnimationSegment(0);
  if (m_nPendingFlag) {
    // While something survives in the beam, the test repeats with BV_BEAM_TEST_TICKS steps
    // between: a value of 5 tests on every sixth call. Once the beams are clear, testing ends
    // until RaiseBeam sets the flag again.
    if (m_nCounter2 <= 0) {
      m_nCounter2 = RecordInt(BV_BEAM_TEST_TICKS);
      m_nPendingFlag = AreWallBeamsBlocked() ? 1 : 0;
    } else {
      --m_nCounter2;
    }
  }
  if (!HasMountPoint(MP_PRODUCT)) return 1;  // unarmed
  if (m_nState == BSTATE_IDLE) {
    if (m_nCounter > 0) {
      --m_nCounter;
      return 1;
    }
    // Ten idle steps pass before the next search, whether or not a target is found now. The count
    // stands still while a beam missile is being followed.
    m_nCounter = 10;
    if (CActive* target = FindMissileTarget()) LaunchMissileAt(target);
    // The post keeps its reference only for the three kinds it must go on steering; any other
    // missile flies on without it.
    auto* missile = dynamic_cast<CMissile*>(m_pSpecialMissile);
    const int32_t flight = missile ? missile->RecordInt(RV_MISSILE_KIND) : 0;
    if (missile && (flight == WEAPON_BEAM || flight == WEAPON_BLAST || flight == WEAPON_INTERCEPT))
      m_nState = BSTATE_POST_BEAM;  // a beam: its start follows the post
    else
      Drop(&m_pSpecialMissile);
    return 1;
  }
  if (m_nState == BSTATE_POST_BEAM) {
    auto* missile = dynamic_cast<CMissile*>(m_pSpecialMissile);
    CStoreable* target = missile ? missile->GetTarget() : nullptr;
    // The beam is followed while missile and target are both on the map, the missile is not fading
    // and the target lives. Otherwise the reference goes and the post is idle again.
    if (missile && (missile->m_nFlags & OBJ_ON_GRID) && !(missile->m_nFlags & MISSILE_FADING) && IsLive(target) &&
        (target->m_nFlags & OBJ_ON_GRID)) {
      missile->MoveBeamStart(missile->m_Pos, missile->m_Dir);
    } else {
      Drop(&m_pSpecialMissile);
      m_nState = BSTATE_IDLE;
    }
  }
  return 1;
}

// Returns the first object that fits in block order, not the nearest one. Objects on the ground
// are passed over.
CActive* CBuilding::FindMissileTarget() {
  if (!m_idSpecialWeapon || !m_pWorld || !m_pPlayer) return nullptr;
  const int32_t range = RecordInt(BV_POST_RANGE);
  // Enemies who share vision with the owner are left out.
  const uint16_t hostile = static_cast<uint16_t>(m_pPlayer->GetEnemyMask() & ~m_pPlayer->GetVisionAllyMask());
  const uint16_t own = GetOwnerVisionMask();
  const int32_t lastX = m_pWorld->GetBlocksX() - 1, lastY = m_pWorld->GetBlocksY() - 1;
  // A block is 4 cells or 1024 units wide: x 5000 with range 2000 covers blocks 2 to 6, cut to the
  // map.
  const int32_t bx0 = std::clamp((m_Pos.x - range) / 1024, 0, lastX), bx1 = std::clamp((m_Pos.x + range) / 1024, 0, lastX);
  const int32_t by0 = std::clamp((m_Pos.y - range) / 1024, 0, lastY), by1 = std::clamp((m_Pos.y + range) / 1024, 0, lastY);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      if (!(m_pWorld->GetBlockPresence(bx, by) & hostile)) continue;
      for (CStoreable* s = m_pWorld->GetBlockHead(bx, by); s; s = s->m_pNext) {
        CStoreable* o = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
        if (!IsClassOf(o->GetClassID(), CLASS_ACTIVE) || !IsLive(o)) continue;
        auto* a = static_cast<CActive*>(o);
        if (!(a->GetOwnerVisionMask() & hostile) || !a->IsSeenBy(own) || a->IsOnGround()) continue;
        if (GameDistance(std::abs(a->m_Pos.x - m_Pos.x), std::abs(a->m_Pos.y - m_Pos.y)) > range) continue;
        if (CanMissileDamage(a)) return a;
      }
    }
  return nullptr;
}

// Asks for a prediction only; a gain in any of the six values is enough to make the target worth a
// shot.
bool CBuilding::CanMissileDamage(CStoreable* target) {
  const CParamRecord* record = GetParamRecord(m_idSpecialWeapon);
  if (!record || !target) return false;
  const CWeaponValues weapon = CWeaponValues::FromRecord(record);
  CHitPrediction p;
  target->PredictHit(weapon, 0, &p);
  return p.nHP > 0 || p.nShield > 0 || p.nChem > 0 || p.nElectronics > 0 || p.nMind > 0 || p.nLand > 0;
}

void CBuilding::LaunchMissileAt(CStoreable* target) {
  if (!m_idSpecialWeapon || !m_pWorld || !target || !GetParamRecord(m_idSpecialWeapon)) return;
  if (CPlayer* owner = Owner(); owner && owner->IsMissileTypeBlocked(m_idSpecialWeapon)) return;
  CPosition from = m_Pos;
  int32_t ox = 0, oy = 0, oz = 0;
  // Without a usable offset the shot starts from the post's own position.
  if (GetMountPointOffset(MP_PRODUCT, m_Dir.heading, &ox, &oy, &oz))
    from = CPosition{static_cast<uint16_t>(std::clamp(m_Pos.x + ox, 0, 0xFFFF)),
                     static_cast<uint16_t>(std::clamp(m_Pos.y + oy, 0, 0xFFFF)),
                     static_cast<uint16_t>(std::clamp(m_Pos.z + oz, 0, 0xFFFF))};
  CPosition top;
  weapon_links::TopPosition(target, &top);
  const int32_t distance = GameDistance(std::abs(top.x - from.x), std::abs(top.y - from.y));
  // The second angle is the pitch, taken from the flat distance and the height difference between
  // muzzle and target top.
  const CDirection dir{CalcAngle256(from.x, from.y, top.x, top.y), CalcAngle256(0, 0, distance, top.z - from.z), 0};
  CMissile* missile = AllocMissile(m_idSpecialWeapon);
  if (!missile) return;
  // The former missile is let go only after a new one exists, so a failed launch leaves it in
  // place.
  Drop(&m_pSpecialMissile);
  missile->SetSeenMaskForShot(m_pWorld, this, target, top);
  missile->CreatePosition(m_pWorld, from, dir, 0, 0, 0);
  missile->Init(1280, this, 100, 2, 0, 0);
  missile->SetTarget(target, 0);
  Hold(&m_pSpecialMissile, static_cast<CGameObject*>(missile));
  missile->Release();
  LeaveEffect(static_cast<ParamID>(RecordInt(BV_REST_EFFECT)), from, dir.heading);
  ++GetBuildingStatistics().nPostMissiles;
}

bool CBuilding::AreWallBeamsBlocked() {
  bool blocked = false;
  std::vector<CGateCell> cells;
  for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i) {
    CBuilding* other = m_arrWallLinks[i];
    if (!other || !HasBeamTo(other, 0)) continue;
    CollectLineCells(other, &cells);
    // No early exit: IsCellLineBlocked also deals the damage, so stopping at the first blocked
    // beam would spare whatever stands in the others.
    if (IsCellLineBlocked(m_Pos, other->m_Pos, cells)) blocked = true;
  }
  return blocked;
}

namespace {

// |distance| of p from the line through a and b.
int32_t PointLineDistance(const CPosition& a, const CPosition& b, const CPosition& p) {
  // With equal x the line is vertical and the x difference is the answer. This also covers two
  // identical points.
  if (a.x == b.x) return std::abs(p.x - a.x);
  // Twice the area of the triangle a, b, p, divided by the length of a to b. For a (0, 0), b (300,
  // 400) and p (300, 0) that is 120000 / 500 = 240.
  const int64_t n = static_cast<int64_t>(p.y) * (a.x - b.x) + static_cast<int64_t>(p.x) * (b.y - a.y) +
                    static_cast<int64_t>(b.x) * a.y - static_cast<int64_t>(a.x) * b.y;
  return static_cast<int32_t>(std::llabs(n) / std::max(1, IntDistance(b.y - a.y, a.x - b.x)));
}

}  // namespace

// Damages everything found in the cells and returns true if anything survived. What the hit
// destroys does not block, as nothing of it is left in the way.
bool CBuilding::IsCellLineBlocked(const CPosition& from, const CPosition& to, const std::vector<CGateCell>& cells) {
  if (!m_pWorld) return false;
  int32_t damage[6];
  for (int32_t i = 0; i < 6; ++i) damage[i] = RecordInt(BV_BEAM_DAMAGE + i);
  auto hit = [&](CStoreable* o) {
    int32_t values[6];
    // Every target gets a fresh copy, so changes made to the values during one hit cannot reach
    // the next.
    std::copy(damage, damage + 6, values);
    CDamageRecord record;
    record.pValues = values;
    // The reference keeps the object valid through a hit that may destroy it.
    o->AddRef();
    const int32_t destroyed = o->Hit(record);
    o->Release();
    return destroyed == 0;
  };
  bool blocked = false;
  for (const CGateCell& c : cells) {
    const uint8_t* occ = m_pWorld->OccupancyAt(c.x, c.y);
    if (!occ) continue;
    if (*occ & 1) {
      CBuilding* b = FindBuildingOnCell(m_pWorld, c.x, c.y);
      if (b && b->GetBuildingKind() != BUILDING_KIND_LASER_WALL_POST && IsLive(b) && hit(b)) blocked = true;
      // In a cell with this occupancy bit only the building is considered; units are looked for in
      // the other cells.
      continue;
    }
    const int32_t bx = c.x >> 2, by = c.y >> 2;
    if (bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    std::vector<CUnit*> standing;
    for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
      if (o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT) || !IsLive(o)) continue;
      auto* u = static_cast<CUnit*>(o);
      if (u->GetMovementKind() != MOVEMENT_GROUND || u->CellX() != c.x || u->CellY() != c.y) continue;
      // Sharing the cell is not enough: the unit's radius plus 16 must reach the beam's line.
      if (PointLineDistance(from, to, u->m_Pos) > u->GetRadius() + 16) continue;
      standing.push_back(u);
    }
    // Hits are dealt after the list is walked, as a destroyed unit may leave it. Life is tested
    // again because an earlier hit can have killed a later unit.
    for (CUnit* u : standing)
      if (IsLive(u) && hit(u)) blocked = true;
  }
  return blocked;
}
