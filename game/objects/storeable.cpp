/*
 * Places objects on the block grid and keeps what follows from their place in step: cell parts in
 * the other blocks a model covers, presence counts per player, the visual's transform, the minimap
 * mark and the map marker. SetPosition is the hub: it takes old entries out while the old position
 * and heading still hold, stores the new ones, then puts the entries back. The moved and turned
 * flags put off the visual work until UpdateVisualTransform. Save and Load share one fixed field
 * order, and HashState covers the same state with pointers reduced to presence bits.
 */
#include "game/objects/storeable.h"

#include <cstring>

#include "engine/Math/det_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/class_id.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_numbering.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_share.h"

namespace storeable {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxDamageEffectChain = 16;

IVisualService& Visual() { return *GetGameServices().visual; }

// Compares in order, so equal offsets listed differently count as a change; that costs only a
// needless rebuild of the cell parts.
bool SamePattern(const std::vector<CCellOffset>& a, const std::vector<CCellOffset>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].dx != b[i].dx || a[i].dy != b[i].dy) return false;
  return true;
}

// A soldier's share of the unit limit depends on its being on the grid.
void NoteGridChange(const CStoreable* object) {
  if (object->m_nListedBy && IsClassOf(object->GetClassID(), CLASS_INFANTRY)) NoteUnitShareChange();
}

// The pattern walks below all use this one test, so presence is added and taken away for exactly
// the same blocks at a map edge.
bool BlockInside(CObjectWorld* world, int32_t bx, int32_t by) {
  return bx >= 0 && by >= 0 && bx < world->GetBlocksX() && by < world->GetBlocksY();
}

// A save before format 2.3 held hit points as floats: integer part, plus one
// when the fraction is above 0.5.
int32_t RoundSavedFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  // The first test catches NaN, which is unequal to itself. The bounds keep the cast below inside
  // the int32_t range, as converting a larger float would be undefined.
  if (!(f == f) || f > 2147483520.0f || f < -2147483520.0f) return 0;  // damaged value
  int32_t whole = static_cast<int32_t>(f);
  // 99.6 gives 100, while 99.5 gives 99 because the fraction must exceed one half. The cast cuts
  // towards zero, so a negative value has a fraction of zero or less and is never raised: -1.7
  // gives -1.
  return whole + ((f - static_cast<float>(whole)) > 0.5f ? 1 : 0);
}

const uint32_t kVersion23 = 0x03020000;

}  // namespace storeable

CStoreable::CStoreable() {}

CStoreable::~CStoreable() {
  // A negative number means there is no entry to take out. Otherwise the numbering would keep a
  // pointer to a destroyed object.
  if (m_nNetNumber >= 0) ObjectNumbering().UnregisterObject(this);
  CRefObject::Release(&m_pChemSource);
  CRefObject::Release(&m_pDamageEffect);
}

// Besides the base work this derives the half height: half the model's height when it has no
// footprint, else half the height of the footprint cell at offset 0,0. It stays 0 without a model
// or without such a cell.
void CStoreable::SetTemplate(ParamID id) {
  CGameObject::SetTemplate(id);
  NoteUnitShareChange(this);
  m_nHalfHeight = 0;
  if (const CModelDesc* model = m_Visual.pModel) {
    if (model->bNoFootprint) {
      m_nHalfHeight = static_cast<uint16_t>(model->nHeight / 2);
    } else {
      // Only the first orientation is searched, as the cell at the object's own place is what
      // matters here. A cell height of 300 gives 150.
      for (const CFootprintCell& c : model->footprints[0].cells)
        if (c.dx == 0 && c.dy == 0) {
          m_nHalfHeight = static_cast<uint16_t>(c.nHeight / 2);
          break;
        }
    }
  }
  m_nFlags |= OBJ_LIVE;
}

void CStoreable::InitForPlayer(void*, void*) { SetHP(GetMaxHP()); }

// Values of 100 and above leave the hit points as they are rather than filling them up. Below that
// the share is cut down: 50 percent of 75 gives 37, and a negative percentage gives 0.
void CStoreable::SetHPPercent(int32_t percent) {
  if (percent >= 100) return;
  // The product is formed in 64 bits, since a large maximum times the percentage could overflow
  // 32.
  int64_t hp = static_cast<int64_t>(GetMaxHP()) * percent / 100;
  if (hp < 0) hp = 0;
  if (hp > INT32_MAX) hp = INT32_MAX;
  SetHP(static_cast<int32_t>(hp));
}

// The result is that of the chemical damage step, which runs last; the damage effect is updated
// before it.
int32_t CStoreable::Update() {
  if (m_nDrawnCountdown > 0) --m_nDrawnCountdown;
  if (m_pDamageEffect) m_pDamageEffect->Update();
  return StepChemDamage();
}

int32_t CStoreable::AdvanceAnimation() { return 1; }

void CStoreable::ReleaseLinks() {
  CRefObject::Release(&m_pChemSource);
  m_pChemSource = nullptr;
  if (m_pDamageEffect) {
    CStoreable* effect = m_pDamageEffect;
    // The member is cleared before the effect is told to release its own links, so a chain leading
    // back here finds nothing and cannot recurse. The local pointer carries the reference until
    // Release.
    m_pDamageEffect = nullptr;
    effect->ReleaseLinks();
    effect->Release();
  }
}

int32_t CStoreable::OnVisualEvent(int32_t value) {
  int32_t result = CGameObject::OnVisualEvent(value);
  if (m_pDamageEffect) m_pDamageEffect->OnVisualEvent(value);
  return result;
}

void CStoreable::CreateVisual(int32_t on) {
  CGameObject::CreateVisual(on);
  if (m_pDamageEffect) m_pDamageEffect->CreateVisual(on);
}

int32_t CStoreable::RefreshVisual(int32_t value) {
  int32_t result = CGameObject::RefreshVisual(value);
  // Raising both flags makes the next UpdateVisualTransform write the whole transform, even though
  // the object has neither moved nor turned.
  m_nFlags |= OBJ_MOVED | OBJ_TURNED;
  std::memcpy(m_Visual.particlePos, &m_Pos, sizeof(m_Visual.particlePos));
  m_Visual.particleDir[0] = m_Dir.heading;
  m_Visual.particleDir[1] = m_Dir.pitch;
  m_Visual.particleDir[2] = m_Dir.roll;
  if (value && m_pDamageEffect) m_pDamageEffect->RefreshVisual(value);
  return result;
}

void CStoreable::SetParentVisual(CGameObject* parent, int32_t now) {
  // Pending changes are written while the old parent still holds, because UpdateVisualTransform
  // picks a local or a world position by whether there is a parent.
  UpdateVisualTransform();
  CGameObject::SetParentVisual(parent, now);
  if (!parent && m_pDamageEffect) m_pDamageEffect->SetParentVisual(nullptr, now);
}

int32_t CStoreable::OnDrawn(int32_t value) {
  // Holds one second's worth of ticks. Update and CountdownDrawn take it down to 0, so a nonzero
  // value means the object was drawn lately.
  m_nDrawnCountdown = static_cast<uint8_t>(GetGameServices().session->GetTicksPerSecond());
  // An object inside another gets only its marker, and the result 0 sets it apart from one drawn
  // in the normal way.
  if (m_nFlags & OBJ_INSIDE) {
    GetGameServices().minimap->DrawInsideMarker(this);
    return 0;
  }
  if (value == 0 && IsListedWhenDrawn()) GetGameServices().minimap->CollectDrawn(this);
  return 1;
}

int32_t CStoreable::CountdownDrawn() {
  if (m_nDrawnCountdown > 0) {
    --m_nDrawnCountdown;
    return 1;
  }
  return 0;
}

// --- placement on the grid -----------------------------------------------------

void CStoreable::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t,
                                int32_t, int32_t) {
  // The world has to be set first, since SetPosition puts an object on the grid only when it has
  // one. Registration with the network comes after the object is in place.
  m_pWorld = world;
  SetPosition(pos, dir);
  if (IsNetworked()) m_nNetNumber = GetGameServices().net->RegisterObject(this);
}

// Three cases: off the grid, the object is inserted; in the same block, it stays linked and its
// cell parts are rebuilt only if their pattern changes; in another block, it is taken out and
// inserted anew.
void CStoreable::SetPosition(const CPosition& pos, const CDirection& dir) {
  // Holds the object for the whole move, as leaving the block could otherwise drop the last
  // reference to it.
  AddRef();
  const bool wasOnGrid = (m_nFlags & OBJ_ON_GRID) != 0;
  bool readd = false;
  if (wasOnGrid && m_pWorld) {
    // Blocks are 1024 units wide. A move from x 1100 to 1900 stays in block 1 but goes from cell 4
    // to cell 7, and the blocks a large model reaches can change with that.
    if ((pos.x >> 10) == BlockX() && (pos.y >> 10) == BlockY()) {
      const CModelDesc* model = m_Visual.pModel;
      if (model && !model->bNoFootprint &&
          !storeable::SamePattern(model->BlockPattern(pos.x >> 8, pos.y >> 8, dir.heading),
                                  model->BlockPattern(CellX(), CellY(), m_Dir.heading))) {
        // Must run before m_Pos and m_Dir change: RemovePresence works out its blocks from them,
        // and with the new values it would lower the wrong counts.
        RemoveCellParts();
        RemovePresence();
        readd = true;
      }
    } else {
      m_pWorld->RemoveFromBlock(this, -1, -1, InsertAtBlockHead());
      RemoveCellParts();
      // Clearing the flag sends the code below down the full insertion path. It also goes before
      // NoteGridChange, which reports that the unit share must be worked out again.
      m_nFlags &= ~OBJ_ON_GRID;
      storeable::NoteGridChange(this);
      RemovePresence();
    }
  }
  // An object off the grid is always written, even at an equal position, so that its first
  // placement raises the moved flag.
  if (!(wasOnGrid && pos == m_Pos)) {
    m_Pos = pos;
    m_nFlags |= OBJ_MOVED;
    std::memcpy(m_Visual.particlePos, &m_Pos, sizeof(m_Visual.particlePos));
  }
  if (!wasOnGrid || !(dir == m_Dir)) {
    m_Dir = dir;
    m_nFlags |= OBJ_TURNED;
    m_Visual.particleDir[0] = dir.heading;
    m_Visual.particleDir[1] = dir.pitch;
    m_Visual.particleDir[2] = dir.roll;
  }
  if (m_pWorld) {
    if (!(m_nFlags & OBJ_ON_GRID)) {
      // From here on the new position and heading are stored, and the cell parts and presence are
      // derived from them.
      m_pWorld->InsertIntoBlock(this, -1, -1, InsertAtBlockHead());
      CreateCellParts();
      m_nFlags |= OBJ_ON_GRID;
      storeable::NoteGridChange(this);
      AddPresence();
    } else if (readd) {
      CreateCellParts();
      AddPresence();
    }
  }
  Release();
}

// Follows the same order as a block change in SetPosition but leaves the position alone, so a
// later SetPosition can put the object back. Calling it for an object off the grid does nothing.
void CStoreable::RemoveFromGrid() {
  if (!(m_nFlags & OBJ_ON_GRID) || !m_pWorld) return;
  AddRef();
  m_pWorld->RemoveFromBlock(this, -1, -1, InsertAtBlockHead());
  RemoveCellParts();
  m_nFlags &= ~OBJ_ON_GRID;
  storeable::NoteGridChange(this);
  RemovePresence();
  Release();
}

// Makes one part for each further block the model covers, so that a search of that block finds the
// object. Call it only after RemoveCellParts or on an object without parts, since it adds to the
// list without clearing it.
void CStoreable::CreateCellParts() {
  const CModelDesc* model = m_Visual.pModel;
  if (!model || model->bNoFootprint || !m_pWorld) return;
  for (const CCellOffset& o : model->BlockPattern(CellX(), CellY(), m_Dir.heading)) {
    int32_t bx = BlockX() + o.dx, by = BlockY() + o.dy;
    if (!storeable::BlockInside(m_pWorld, bx, by)) continue;
    CStoreableCellPart* part = new CStoreableCellPart();
    part->m_pWorld = m_pWorld;
    part->SetOwner(this);
    CPosition at;
    // A part sits at its block's corner: block 3 gives 3072. Its exact place does not matter, only
    // which block it falls in.
    at.x = static_cast<uint16_t>(bx * 1024);
    at.y = static_cast<uint16_t>(by * 1024);
    at.z = m_Pos.z;
    // The part's world is already set, so this call also links it into its block.
    part->SetPosition(at, CDirection());
    m_CellParts.Add(part);
    // The list keeps the part from now on, so the reference from its creation is given up.
    part->Release();
  }
}

void CStoreable::RemoveCellParts() {
  // The parts leave their blocks before the list lets go of them; a block would otherwise go on
  // linking to them.
  for (CStoreable* part : m_CellParts) part->RemoveFromGrid();
  m_CellParts.RemoveAll();
}

// Counts the object once in its own block and once in each pattern block inside the map. A
// negative player means the object is not counted at all.
void CStoreable::AddPresence() {
  int32_t p = GetPresencePlayer();
  if (p < 0 || !m_pWorld) return;
  m_pWorld->ChangePresence(p, BlockX(), BlockY(), 1);
  const CModelDesc* model = m_Visual.pModel;
  if (!model || model->bNoFootprint) return;
  for (const CCellOffset& o : model->BlockPattern(CellX(), CellY(), m_Dir.heading))
    if (storeable::BlockInside(m_pWorld, BlockX() + o.dx, BlockY() + o.dy))
      m_pWorld->ChangePresence(p, BlockX() + o.dx, BlockY() + o.dy, 1);
}

// The mirror of AddPresence. It relies on the position, heading, model and player being those that
// were added; if one has changed in between, the counts no longer cancel out.
void CStoreable::RemovePresence() {
  int32_t p = GetPresencePlayer();
  if (p < 0 || !m_pWorld) return;
  m_pWorld->ChangePresence(p, BlockX(), BlockY(), -1);
  const CModelDesc* model = m_Visual.pModel;
  if (!model || model->bNoFootprint) return;
  for (const CCellOffset& o : model->BlockPattern(CellX(), CellY(), m_Dir.heading))
    if (storeable::BlockInside(m_pWorld, BlockX() + o.dx, BlockY() + o.dy))
      m_pWorld->ChangePresence(p, BlockX() + o.dx, BlockY() + o.dy, -1);
}

// The place is passed in and not read from the object, so a caller can clear the old cells and set
// the new ones around a move.
void CStoreable::MarkFootprintCells(int32_t set, const CPosition& pos, const CDirection& dir, int32_t updateRoutes) {
  const CFootprint* f = FootprintOf(dir.heading);
  if (!f || !m_pWorld) return;
  const int32_t w = m_pWorld->GetWidthInCells(), h = m_pWorld->GetHeightInCells();
  for (const CFootprintCell& c : f->cells) {
    int32_t cx = (pos.x >> 8) + c.dx, cy = (pos.y >> 8) + c.dy;
    // A null cell is passed over, so a footprint hanging over the edge marks only what it can.
    // Only bit 0x1 changes; the cell's other bits are kept.
    uint8_t* cell = m_pWorld->OccupancyAt(cx, cy);
    if (!cell) continue;
    if (set)
      *cell |= 0x1;
    else
      *cell &= ~0x1;
    // Routes are not refreshed for cells in the outer 16 on each side: in a map 128 cells wide, cx
    // must lie from 16 to 111.
    if (updateRoutes && cx >= 16 && cy >= 16 && cx <= w - 17 && cy <= h - 17) m_pWorld->RefreshRoutesAround(cx, cy);
  }
}

// A permanent removal also ends the network registration, the links and the live state. A
// temporary one keeps them, so the object can be placed again, but the damage effect goes either
// way.
void CStoreable::Remove(int32_t permanently) {
  AddRef();
  if (permanently) {
    if (IsNetworked()) GetGameServices().net->UnregisterObject(this);
    ReleaseLinks();
    m_nFlags &= ~OBJ_LIVE;
  }
  CRefObject::Release(&m_pDamageEffect);
  m_pDamageEffect = nullptr;
  if (m_nFlags & OBJ_ON_GRID) RemoveFromGrid();
  Release();
}

void CStoreable::Kill(CStoreable*, CStoreable*, int32_t, int32_t) {
  AddRef();
  m_nFlags &= ~OBJ_LIVE;
  // The effect is spawned while the object is still on the grid and has its links, since Remove(1)
  // takes both away. The live flag is already off, so code reached from here sees a dead object.
  SpawnDestructionEffect();
  Remove(1);
  Release();
}

// Stamps the whole object, whichever part a search met first: it climbs to the topmost owner, then
// goes down over that owner's parts. A search that meets another part later finds the stamp and
// does not count the object twice.
void CStoreable::SetVisitStamp(int32_t column, uint32_t value, CStoreable* viaPart) {
  CStoreable* top = this;
  CStoreable* climbedVia = viaPart;
  top->m_nVisitStamp[column] = value;
  while (top->m_pOwner) {
    climbedVia = top;
    top = top->m_pOwner;
    top->m_nVisitStamp[column] = value;
  }
  // The part the climb came through was stamped on the way up and is passed over.
  for (CStoreable* part : top->m_CellParts)
    if (part != climbedVia) part->m_nVisitStamp[column] = value;
}

void CStoreableCellPart::SetOwner(CStoreable* owner) {
  m_pOwner = owner;
  if (owner) {
    // A new part takes over its owner's stamps, so an object that gets new parts during a search
    // does not look unvisited through them.
    m_nVisitStamp[0] = owner->m_nVisitStamp[0];
    m_nVisitStamp[1] = owner->m_nVisitStamp[1];
  }
}

// --- visual placement and terrain alignment -----------------------------------

void CStoreable::UpdateVisualTransform() {
  IVisualService& v = storeable::Visual();
  if (m_nFlags & OBJ_MOVED) {
    // The flag is dropped even when there is no entity to move; RefreshVisual raises it again when
    // the visual needs its place.
    m_nFlags &= ~OBJ_MOVED;
    if (HasEntity()) {
      // Under a parent the visual sits at the parent's origin. Otherwise world units are scaled by
      // 6/64, so one cell of 256 becomes 24, and height 4096 is the visual's zero: z = 4352 gives
      // 24.
      if (v.HasParent(&m_Visual))
        v.SetLocalPosition(&m_Visual, 0.0f, 0.0f, 0.0f, 1.0f);
      else
        v.SetLocalPosition(&m_Visual, static_cast<float>(m_Pos.x * 6 / 64.0), static_cast<float>(m_Pos.y * 6 / 64.0),
                           static_cast<float>((m_Pos.z - 4096) * 0.09375), 1.0f);
    }
  }
  if (m_nFlags & OBJ_TURNED) {
    m_nFlags &= ~OBJ_TURNED;
    if (HasEntity()) {
      // Directions have 256 steps to the circle, so heading 64 becomes a quarter turn.
      const double k = storeable::kPi / 128.0;
      v.SetRotation(&m_Visual, static_cast<float>(m_Dir.heading * k), static_cast<float>(m_Dir.pitch * k),
                    static_cast<float>(m_Dir.roll * k));
    }
  }
}

// Takes over only the height, pitch and roll. The grid need not be touched, because x, y and
// heading stay the same and the cell parts depend on nothing else.
void CStoreable::AlignToTerrain(int32_t mode) {
  if (!m_pWorld) return;
  CPosition pos = m_Pos;
  CDirection dir = m_Dir;
  ComputeTerrainAlignment(m_pWorld, m_Visual.pModel, &pos, &dir, mode);
  m_Pos.z = pos.z;
  m_nFlags |= OBJ_MOVED;
  m_Visual.particlePos[2] = pos.z;
  m_Dir = dir;
  m_nFlags |= OBJ_TURNED;
  m_Visual.particleDir[0] = dir.heading;
  m_Visual.particleDir[1] = dir.pitch;
  m_Visual.particleDir[2] = dir.roll;
}

// In mode, any of the low four bits asks for a fit to the model's corners, 0x02 lets it pitch,
// 0x04 lets it roll and 0x80 lifts it by 64. Bit 0x10 takes the surface height, but only on the
// path without corners.
void CStoreable::ComputeTerrainAlignment(CObjectWorld* world, const CModelDesc* model, CPosition* pos,
                                         CDirection* dir, int32_t mode) {
  auto baseHeight = [&](int32_t x, int32_t y) {
    return (mode & 0x10) ? world->GetSurfaceHeight(x, y) : world->GetHeight(x, y);
  };
  // Without a corner fit or a model the object stands level at the height of its own point.
  if (!(mode & 0x0F) || !model) {
    int32_t z = baseHeight(pos->x, pos->y) + ((mode & 0x80) ? 64 : 0);
    pos->z = static_cast<uint16_t>(z);
    dir->pitch = 0;
    dir->roll = 0;
    return;
  }
  const double s = SinTable256(dir->heading), c = CosTable256(dir->heading);
  const double x = pos->x, y = pos->y;
  const double L = model->nLeft, R = model->nRight, F = model->nFront, B = model->nBack;
  // The corners run front left, front right, back right, back left, so corners 0 and 2 are one
  // diagonal and 1 and 3 the other. The tests below depend on this order.
  const double cx[4] = {x - L * c + F * s, x + R * c + F * s, x + R * c - B * s, x - L * c - B * s};
  const double cy[4] = {y + L * s + F * c, y - R * s + F * c, y - R * s - B * c, y + L * s - B * c};
  int32_t h[4];
  int32_t highest = 0;
  for (int i = 0; i < 4; ++i) {
    // The step through int32_t matters: turning a negative double straight into an unsigned type
    // is undefined, while an integer simply wraps to 16 bits.
    uint16_t px = static_cast<uint16_t>(static_cast<int32_t>(cx[i]));
    uint16_t py = static_cast<uint16_t>(static_cast<int32_t>(cy[i]));
    h[i] = world->GetHeight(px, py);
    if (h[i] > h[highest]) highest = i;
  }
  // The height is the largest of the ground at the middle and the midpoints of the two diagonals,
  // which keeps a ridge under the corners from cutting into the model. With 4000 at the middle and
  // diagonals of 4100 and 4300, z is 4200.
  int32_t z = world->GetHeight(pos->x, pos->y);
  if ((h[0] + h[2]) / 2 > z) z = (h[0] + h[2]) / 2;
  if ((h[1] + h[3]) / 2 > z) z = (h[1] + h[3]) / 2;
  dir->pitch = 0;
  dir->roll = 0;
  if (mode & 0x06) {
    // The partner is the higher neighbour of the highest corner.
    int32_t partner;
    if (highest == 0 || highest == 2)
      partner = h[1] <= h[3] ? 3 : 1;
    else
      partner = h[0] <= h[2] ? 2 : 0;
    // Sorting the pair leaves four cases, one for each side of the model: 0 and 1 front, 0 and 3
    // left, 1 and 2 right, 2 and 3 back.
    int32_t lo = highest < partner ? highest : partner, hi = highest < partner ? partner : highest;
    int32_t A = 0, Bv = 0;
    if (lo == 0 && hi == 1) {
      // A is how far the front stands above the middle and Bv how far the left side does. With
      // corners 4200, 4100, 3800, 3700 and z = 4000, A is 150 and Bv is 50.
      A = (h[0] + h[1]) / 2 - z;
      Bv = (h[0] - h[1]) / 2;
    } else if (lo == 0 && hi == 3) {
      A = (h[0] - h[3]) / 2;
      Bv = (h[0] + h[3]) / 2 - z;
    } else if (lo == 1 && hi == 2) {
      A = (h[1] - h[2]) / 2;
      // The right side and the back are subtracted from z, so the signs of A and Bv mean the same
      // in all four cases.
      Bv = z - (h[1] + h[2]) / 2;
    } else {
      A = z - (h[2] + h[3]) / 2;
      Bv = (h[3] - h[2]) / 2;
    }
    // An angle of 45 degrees comes to about 32 steps. A downward tilt is negative and wraps in the
    // byte, so -10 is stored as 246, which is the same direction.
    if (mode & 0x02)
      dir->pitch = static_cast<uint8_t>(static_cast<int32_t>(DetMath::Atan2(double(A), F) / storeable::kPi * 128));
    if (mode & 0x04)
      dir->roll = static_cast<uint8_t>(static_cast<int32_t>(DetMath::Atan2(double(Bv), L) / storeable::kPi * 128));
  }
  if (mode & 0x80) z += 64;
  pos->z = static_cast<uint16_t>(z);
}

// --- minimap mark and map marker ----------------------------------------------

int32_t CStoreable::IsVisibleToLocalPlayer(CStoreable** forcing) {
  // This version never names a forcing object, so callers here paint by the seen mask alone.
  if (forcing) *forcing = nullptr;
  ISessionService* session = GetGameServices().session;
  uint32_t mask = session->IsReplayPlayback() ? 0x3FFEu : (1u << (session->GetLocalPlayer() & 15));
  return (m_nSeenBy & mask) ? 1 : 0;
}

void CStoreable::PaintMinimapMark(int32_t on, CStoreable* forcing, int32_t cellX, int32_t cellY, uint8_t heading) {
  int32_t column = 0, row = 0;
  if (!GetMinimapMark(&column, &row)) return;
  ISessionService* session = GetGameServices().session;
  const CFootprint* f = FootprintOf(heading);
  // An object without a footprint is painted as a single cell.
  static const CFootprint kPoint = {{{0, 0, 0}}, {}, {}};
  if (!f) f = &kPoint;
  for (const CFootprintCell& c : f->cells) {
    int32_t x = cellX + c.dx, y = cellY + c.dy;
    // Cells the local player has not explored are left unpainted, unless the mark is forced or a
    // replay is playing. Erasing goes over all the cells, since painting over fewer did no harm.
    if (on && !forcing && !session->IsReplayPlayback() && m_pWorld) {
      uint16_t unexplored = m_pWorld->GetBlockVisibility(x >> 2, y >> 2);
      if (unexplored & (1u << (session->GetLocalPlayer() & 15))) continue;
    }
    GetGameServices().minimap->PaintCell(x, y, column, row, on != 0);
  }
  // Remembers where the mark was painted and with which heading, so that the same cells can be
  // erased after the object has moved or turned. Three zeros stand for no mark.
  if (on) {
    m_MinimapMark[0] = static_cast<uint8_t>(cellX);
    m_MinimapMark[1] = static_cast<uint8_t>(cellY);
    m_MinimapMark[2] = heading;
  } else {
    m_MinimapMark[0] = m_MinimapMark[1] = m_MinimapMark[2] = 0;
  }
}

// A negative m_nMapMarker means no marker. One is added only when the record names a marker and
// the block is explored, removed once the block counts as unexplored, and moved otherwise.
void CStoreable::UpdateMapMarker(int32_t cellX, int32_t cellY) {
  if (!m_pWorld) return;
  ISessionService* session = GetGameServices().session;
  bool unexplored = !session->IsReplayPlayback() &&
                    (m_pWorld->GetBlockVisibility(cellX >> 2, cellY >> 2) & (1u << (session->GetLocalPlayer() & 15)));
  if (m_nMapMarker < 0) {
    if (RecordInt(RV_STOREABLE_MAP_MARKER) < 0 || unexplored) return;
    m_nMapMarker = m_pWorld->AddMapMarker(RecordInt(RV_STOREABLE_MAP_MARKER), cellX, cellY);
  } else if (unexplored) {
    m_pWorld->RemoveMapMarker(m_nMapMarker);
    m_nMapMarker = -1;
  } else {
    m_pWorld->MoveMapMarker(m_nMapMarker, cellX, cellY);
  }
}

namespace storeable {
void DropMarker(CStoreable* o) {
  if (o->m_nMapMarker >= 0 && o->m_pWorld) o->m_pWorld->RemoveMapMarker(o->m_nMapMarker);
  // Reset even without a world, so the old number cannot be used again.
  o->m_nMapMarker = -1;
}
bool HasMark(const CStoreable* o) { return o->m_MinimapMark[0] || o->m_MinimapMark[1] || o->m_MinimapMark[2]; }
}  // namespace storeable

void CStoreable::ShowOnMinimap(int32_t on) {
  if (on) {
    CStoreable* forcing = nullptr;
    if (!IsVisibleToLocalPlayer(&forcing)) return;
    PaintMinimapMark(1, forcing, CellX(), CellY(), m_Dir.heading);
    UpdateMapMarker(CellX(), CellY());
  } else {
    // Erases from the remembered cell and heading, not the current ones, which may have changed
    // since the mark was painted.
    if (storeable::HasMark(this)) PaintMinimapMark(0, nullptr, m_MinimapMark[0], m_MinimapMark[1], m_MinimapMark[2]);
    storeable::DropMarker(this);
  }
}

void CStoreable::HideMinimapMarkIfUnseen() {
  // Visibility is asked here afresh, so a caller must update the seen masks before calling.
  if ((storeable::HasMark(this) || m_nMapMarker >= 0) && !IsVisibleToLocalPlayer(nullptr)) {
    if (storeable::HasMark(this)) PaintMinimapMark(0, nullptr, m_MinimapMark[0], m_MinimapMark[1], m_MinimapMark[2]);
    storeable::DropMarker(this);
  }
}

void CStoreable::ShowMinimapMarkIfSeen() {
  CStoreable* forcing = nullptr;
  // An existing mark is left alone, so repeated sightings do not paint it again.
  if (!storeable::HasMark(this) && IsVisibleToLocalPlayer(&forcing)) {
    PaintMinimapMark(1, forcing, CellX(), CellY(), m_Dir.heading);
    UpdateMapMarker(CellX(), CellY());
  }
}

// Paints or forgets the mark without erasing the cells it covered; MoveMinimapMark is the one that
// erases first.
void CStoreable::RefreshMinimapMark() {
  CStoreable* forcing = nullptr;
  if (IsVisibleToLocalPlayer(&forcing)) {
    PaintMinimapMark(1, forcing, CellX(), CellY(), m_Dir.heading);
    UpdateMapMarker(CellX(), CellY());
  } else {
    m_MinimapMark[0] = m_MinimapMark[1] = m_MinimapMark[2] = 0;
    storeable::DropMarker(this);
  }
}

void CStoreable::MoveMinimapMark(int32_t cellX, int32_t cellY) {
  // The old mark goes first: its cells may overlap the new ones, and painting overwrites the
  // remembered place needed to erase it.
  if (storeable::HasMark(this)) PaintMinimapMark(0, nullptr, m_MinimapMark[0], m_MinimapMark[1], m_MinimapMark[2]);
  CStoreable* forcing = nullptr;
  if (IsVisibleToLocalPlayer(&forcing)) {
    PaintMinimapMark(1, forcing, cellX, cellY, m_Dir.heading);
    UpdateMapMarker(cellX, cellY);
  } else {
    storeable::DropMarker(this);
  }
}

// --- saved form ---------------------------------------------------------------

void CStoreable::Save(CStream* stream) {
  // The order of the writes is the saved format. Load reads the same fields in the same order, so
  // a change here needs its match there and a version test for older saves.
  CGameObject::Save(stream);
  WriteObjectReference(stream, m_pOwner);
  // The world is held through an interface that is not itself serializable, hence the cast;
  // without a world a null reference is written.
  WriteObjectReference(stream, m_pWorld ? dynamic_cast<CSerializable*>(m_pWorld) : nullptr);
  m_CellParts.Save(stream);
  stream->WriteU16(m_Pos.x);
  stream->WriteU16(m_Pos.y);
  stream->WriteU16(m_Pos.z);
  stream->WriteByte(m_Dir.heading);
  stream->WriteByte(m_Dir.pitch);
  stream->WriteByte(m_Dir.roll);
  stream->WriteU32(static_cast<uint32_t>(m_nNetNumber));
  stream->WriteU32(static_cast<uint32_t>(m_nHP));
  stream->WriteU32(static_cast<uint32_t>(m_nChemDamage));
  stream->WriteU32(static_cast<uint32_t>(m_nChemSteps));
  WriteObjectReference(stream, m_pChemSource);
  stream->WriteU16(m_nHalfHeight);
  stream->WriteU16(m_nSeenBy);
  WriteObjectReference(stream, m_pDamageEffect);
  stream->Write(m_MinimapMark, 3);
  stream->WriteU32(static_cast<uint32_t>(m_nMapMarker));
  stream->WriteByte(m_nDrawnCountdown);
  stream->WriteU32(static_cast<uint32_t>(m_nChemTotal));
  stream->WriteU32(static_cast<uint32_t>(m_nChemDone));
}

void CStoreable::Load(CStream* stream) {
  CGameObject::Load(stream);
  CSerializable* owner = ReadObjectReference(stream);
  m_pOwner = dynamic_cast<CStoreable*>(owner);
  // A reference to an object of the wrong kind is refused and loading stops there, so no later
  // field is read into a half-built object.
  if (owner && !m_pOwner) return RefuseObjectReference(stream, owner);
  CSerializable* world = ReadObjectReference(stream);
  m_pWorld = dynamic_cast<CObjectWorld*>(world);
  if (world && !m_pWorld) return RefuseObjectReference(stream, world);
  m_CellParts.Load(stream);
  stream->ReadU16(&m_Pos.x);
  stream->ReadU16(&m_Pos.y);
  stream->ReadU16(&m_Pos.z);
  stream->ReadU8(&m_Dir.heading);
  stream->ReadU8(&m_Dir.pitch);
  stream->ReadU8(&m_Dir.roll);
  stream->ReadI32(&m_nNetNumber);
  // Both forms take eight bytes, so the fields that follow line up whichever branch runs.
  if (stream->IsVersionAtLeast(storeable::kVersion23)) {
    stream->ReadI32(&m_nHP);
    stream->ReadI32(&m_nChemDamage);
  } else {
    uint32_t hp = 0, chem = 0;
    stream->ReadU32(&hp);
    stream->ReadU32(&chem);
    m_nHP = storeable::RoundSavedFloat(hp);
    m_nChemDamage = storeable::RoundSavedFloat(chem);
  }
  stream->ReadI32(&m_nChemSteps);
  ReadObjectReference(stream, &m_pChemSource);
  stream->ReadU16(&m_nHalfHeight);
  stream->ReadU16(&m_nSeenBy);
  ReadObjectReference(stream, &m_pDamageEffect);
  // Effects of effects: a chain that comes back to this object, or runs on
  // past any the game makes, would never end.
  int32_t chain = 0;
  // The loop also ends through its own condition once the state is set to an error. Sixteen links
  // pass and the seventeenth fails.
  for (const CStoreable* e = m_pDamageEffect; e && stream->m_State == STREAM_OK; e = e->m_pDamageEffect)
    if (e == this || ++chain > storeable::kMaxDamageEffectChain) stream->m_State = STREAM_ERROR;
  stream->Read(m_MinimapMark, 3);
  stream->ReadI32(&m_nMapMarker);
  stream->ReadU8(&m_nDrawnCountdown);
  // Older saves do not hold these two, so they must start from zero.
  m_nChemTotal = m_nChemDone = 0;
  if (stream->IsVersionAtLeast(storeable::kVersion23)) {
    stream->ReadI32(&m_nChemTotal);
    stream->ReadI32(&m_nChemDone);
  }
}

uint32_t CStoreable::HashedFlags() const {
  // The selected flag and an active object's two button flags (raised by
  // the object, cleared by the local player's interface) are one machine's
  // view, not game state. So are the moved and turned flags: they ask for
  // the visual's transform to be set, and the view raises them again
  // whenever it makes an object's visual (a world made active, a load).
  const uint32_t viewFlags =
      OBJ_SELECTED | OBJ_MOVED | OBJ_TURNED | (IsClassOf(GetClassID(), CLASS_ACTIVE) ? 0x300u : 0u);
  // For objects that are not active the two bits of 0x300 stay in the hash.
  return m_nFlags & ~viewFlags;
}

void CStoreable::HashState(CStateHash& hash) const {
  // The root part and this part in save order, gathered into one run of
  // words (one AddBytes is several times cheaper than a call per field).
  // The reference count is left out: loading reads it past, and an open
  // stream (a replay being played) holds references of its own.
  float scale = m_Visual.fScale;
  // The scale goes in as its bit pattern, so even the smallest difference between two machines
  // shows.
  uint32_t scaleBits;
  std::memcpy(&scaleBits, &scale, 4);
  // Pointers enter only as 0 or 1, because addresses differ from one machine to the next. Small
  // fields are packed by shifts: x = 3 and y = 2 give 0x00020003. An array of 32-bit words has no
  // padding, so no stray bytes reach the hash.
  const uint32_t words[] = {
      GetClassID(),
      HashedFlags(),
      m_pRecord ? m_nParamID : 0,
      scaleBits,
      static_cast<uint32_t>(m_Visual.nVariant),
      static_cast<uint32_t>(m_nAnimationValue),
      m_pOwner ? 1u : 0u,
      static_cast<uint32_t>(m_CellParts.GetSize()),
      uint32_t(m_Pos.x) | uint32_t(m_Pos.y) << 16,
      uint32_t(m_Pos.z),
      uint32_t(m_Dir.heading) | uint32_t(m_Dir.pitch) << 8 | uint32_t(m_Dir.roll) << 16,
      static_cast<uint32_t>(m_nNetNumber),
      static_cast<uint32_t>(m_nHP),
      static_cast<uint32_t>(m_nChemDamage),
      static_cast<uint32_t>(m_nChemSteps),
      m_pChemSource ? 1u : 0u,
      uint32_t(m_nHalfHeight) | uint32_t(m_nSeenBy) << 16,
      m_pDamageEffect && !IsViewOnlyEffect(m_pDamageEffect) ? 1u : 0u,
      static_cast<uint32_t>(m_nChemTotal),
      static_cast<uint32_t>(m_nChemDone),
  };
  hash.AddBytes(words, sizeof(words));
  // Sound events, the minimap mark, the map marker and the drawn countdown
  // follow this machine's sound and view (what its local player sees).
  if (hash.IsLocal()) {
    const uint32_t local[] = {
        m_nPendingSoundEvents,
        m_nLastSoundTick,
        uint32_t(m_MinimapMark[0]) | uint32_t(m_MinimapMark[1]) << 8 | uint32_t(m_MinimapMark[2]) << 16,
        static_cast<uint32_t>(m_nMapMarker),
        m_nDrawnCountdown,
    };
    hash.AddBytes(local, sizeof(local));
  }
  // The damage effect is saved with the object; a smoke that only shows
  // where the object was drawn is this machine's own.
  if (m_pDamageEffect && (hash.IsLocal() || !IsViewOnlyEffect(m_pDamageEffect))) m_pDamageEffect->HashState(hash);
}

namespace storeable {
// Each registration ties a class to the id it is created by, 0x5 for the plain object and 0x15 for
// a cell part.
CObjectFactoryRegistration<CStoreable> g_StoreableClass(0x5);
CObjectFactoryRegistration<CStoreableCellPart> g_CellPartClass(0x15);
}  // namespace storeable

void RegisterStoreableClasses() {
  // The registrations above run among the static start-up objects; calling
  // this keeps them linked into programs that use nothing else of this file.
  (void)&storeable::g_StoreableClass;
  (void)&storeable::g_CellPartClass;
}
