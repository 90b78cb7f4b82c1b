// CStoreable: an object standing on a world's map (position, direction,
// membership in the world's object grid, cell parts on the other blocks its
// footprint reaches, occupancy and presence marks, minimap mark and map
// marker), with the footprint geometry and distance queries; and
// CStoreableCellPart, the placeholder on every extra block.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/game_object.h"
#include "game/objects/model_desc.h"
#include "game/objects/record_columns.h"

class CStoreable;
class COwnerPlayer;

struct CPosition {
  uint16_t x = 0, y = 0, z = 0;
  bool operator==(const CPosition&) const = default;
};

struct CDirection {
  uint8_t heading = 0, pitch = 0, roll = 0;
  bool operator==(const CDirection&) const = default;
};

// The part of a world that map objects reach. The world implements it; the
// object model owns it so it needs nothing of the world's layer.
class CObjectWorld {
 public:
  virtual void InsertIntoBlock(CStoreable* object, int32_t bx, int32_t by, int32_t atHead) = 0;
  virtual void RemoveFromBlock(CStoreable* object, int32_t bx, int32_t by, int32_t fromHead) = 0;
  virtual CStoreable* GetBlockHead(int32_t bx, int32_t by) = 0;
  virtual int32_t GetWidthInCells() const = 0;
  virtual int32_t GetHeightInCells() const = 0;
  virtual int32_t GetBlocksX() const = 0;
  virtual int32_t GetBlocksY() const = 0;
  // The occupancy byte and the cell byte of a cell; null outside the map.
  virtual uint8_t* OccupancyAt(int32_t cx, int32_t cy) = 0;
  virtual uint8_t GetCellByte(int32_t cx, int32_t cy) = 0;
  virtual void RefreshRoutesAround(int32_t cx, int32_t cy) = 0;
  // Raises (delta 1) or lowers (-1) a player's presence count of a block.
  virtual void ChangePresence(int32_t player, int32_t bx, int32_t by, int32_t delta) = 0;
  virtual int32_t GetHeight(int32_t x, int32_t y) const = 0;
  virtual int32_t GetSurfaceHeight(int32_t x, int32_t y) const = 0;
  // The exploration mask of a block (bit i: player i has not explored it).
  virtual uint16_t GetBlockVisibility(int32_t bx, int32_t by) = 0;
  virtual int32_t AddMapMarker(int32_t kind, int32_t cx, int32_t cy) = 0;
  virtual void MoveMapMarker(int32_t id, int32_t cx, int32_t cy) = 0;
  virtual void RemoveMapMarker(int32_t id) = 0;
  // Whether the world has a player in the slot whose flag byte has bit 0x1.
  virtual bool HasActivePlayer(int32_t slot) = 0;
  // The owner interface of the world's player in the slot; null without one.
  virtual COwnerPlayer* GetSlotOwner(int32_t slot) {
    (void)slot;
    return nullptr;
  }
  // Marks the running tick as one in which an object was revealed.
  virtual void SetTickFlag() {}
  virtual int32_t GetTickFlag() { return 0; }
  // Players owning objects in a block (bit i for slot i).
  virtual uint16_t GetBlockPresence(int32_t bx, int32_t by) {
    (void)bx, (void)by;
    return 0xFFFF;
  }
  // Clears players' bits of a block's exploration mask.
  virtual void ClearBlockVisibility(int32_t bx, int32_t by, uint16_t mask) { (void)bx, (void)by, (void)mask; }
  // The 15-bit terrain sample at sample coordinates (4 x 4 per cell),
  // clamped to the map.
  virtual int32_t GetHeightSample(int32_t sx, int32_t sy) {
    (void)sx, (void)sy;
    return 0;
  }
  // The water level of a cell's water surface; 0 without one.
  virtual int32_t GetCellWaterLevel(int32_t cx, int32_t cy) {
    (void)cx, (void)cy;
    return 0;
  }
  // The resource kind of a cell's water surface; -1 without one.
  virtual int32_t GetWaterResourceKind(int32_t cx, int32_t cy) {
    (void)cx, (void)cy;
    return -1;
  }
  virtual int32_t IsNight() { return 0; }
  // The day phase flags and the dawn or dusk transition position (0..255).
  struct CDayPhase {
    int32_t night = 0, day = 1, dawn = 0, dusk = 0, transition = 0;
  };
  virtual CDayPhase GetDayPhaseFlags() { return {}; }
  // The first value of the fog record of a cell; 0 without one.
  virtual int32_t GetCellFogValue(int32_t cx, int32_t cy) {
    (void)cx, (void)cy;
    return 0;
  }

 protected:
  ~CObjectWorld() = default;
};

using CStoreableArray = CRefObjectArray<CStoreable>;

// What a weapon delivers to Hit: the source (missile, may be null), a value
// not used here, the six damage values (changed in place), two values passed
// on to HitMind and Kill, and where the shield points taken go (may be null).
struct CDamageRecord {
  CStoreable* pMissile = nullptr;
  int32_t nUnused = 0;
  int32_t* pValues = nullptr;
  int32_t nPass[2] = {0, 0};
  int32_t* pShieldTaken = nullptr;
};

// The values of a weapon record that hits read.
struct CWeaponValues {
  int32_t nFlags = 0;       // 17: MREC_* (game/objects/weapon_kinds.h)
  int32_t d[6] = {};        // 18..23
  int32_t nShieldCost = 0;  // 30
  int32_t nInfantryPercent = 100;  // 31
  int32_t nBuildingPercent = 100;  // 32
  int32_t nChemSteps = 0;   // 33
  int32_t nLandValue = 0;   // 37
  static CWeaponValues FromRecord(const CParamRecord* record);
};

struct CHitPrediction {
  int32_t nHP = 0, nShield = 0, nChem = 0, nElectronics = 0, nMind = 0, nLand = 0;
};

// Weapon and armour percentages: 0 for value or percent 0, the value at 100,
// else value x percent / 100 rounded (a remainder above 50 rounds up) and at
// least 1.
int32_t ScaleDamage(int32_t value, int32_t percent);
// value x percent / 100 with the same rounding and no lower bound.
int32_t RoundPercent(int32_t value, int32_t percent);
// The shield takes D3, D4 and D5 at a cost percent.
void ShieldAbsorb(int32_t* values, int32_t costPercent, int32_t* shield);

// Fetches size bytes from p into the cache, one prefetch a line; reads
// nothing. Always inlined: the compiler drops a call whose only effect is
// fetching.
[[gnu::always_inline]] inline void FetchObjectBytes(const void* p, size_t size) {
  const char* bytes = static_cast<const char*>(p);
  for (size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
  __builtin_prefetch(bytes + size - 1);
}

class CStoreable : public CGameObject {
 public:
  CStoreable();
  ~CStoreable() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return 0x5; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  int32_t AdvanceAnimation() override;
  void ReleaseLinks() override;
  // A refused read also empties the cell-part list (the grid keeps it
  // otherwise), which damaged data can make point back at its owner.
  void DropStreamLinks() override {
    ReleaseLinks();
    m_CellParts.RemoveAll();
  }
  int32_t OnVisualEvent(int32_t value) override;
  void CreateVisual(int32_t on) override;
  int32_t RefreshVisual(int32_t value) override;
  void SetParentVisual(CGameObject* parent, int32_t now) override;
  int32_t OnDrawn(int32_t value) override;
  void HashState(CStateHash& hash) const override;
  // The object flags the hashes take: all but the view's (selected, moved,
  // turned, and an active object's two button flags).
  uint32_t HashedFlags() const;

  virtual void InitForPlayer(void* design, void* player);
  virtual void SetHPPercent(int32_t percent);
  virtual void CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a,
                              int32_t b, int32_t c);
  virtual void Remove(int32_t permanently);
  virtual void MarkFootprintCells(int32_t set, const CPosition& pos, const CDirection& dir, int32_t updateRoutes);
  virtual void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical);
  virtual int32_t IsCellPart() const { return 0; }
  virtual void SetPosition(const CPosition& pos, const CDirection& dir);
  virtual void RemoveFromGrid();
  virtual int32_t InsertAtBlockHead() { return 0; }
  virtual void AlignToTerrain(int32_t mode);
  virtual int32_t GetAlignMode() { return RecordInt(RV_STOREABLE_MODE) & 0xFF; }
  virtual void RemoveCellParts();
  virtual void CreateCellParts();
  virtual void AddPresence();
  virtual void RemovePresence();
  virtual int32_t IsVisibleToLocalPlayer(CStoreable** forcing);
  virtual int32_t GetMinimapMark(int32_t* column, int32_t* row) {
    (void)column, (void)row;
    return 0;
  }
  virtual int32_t IsNetworked() { return 0; }
  virtual int32_t IsListedWhenDrawn() { return 0; }
  virtual int32_t IsPickable() { return 1; }
  virtual int32_t GetTopHeight() { return m_Pos.z + 2 * ModelHeight(); }
  virtual int32_t GetPresencePlayer() { return -1; }
  virtual int32_t GetMaxHP() { return RecordInt(RV_STOREABLE_MAX_HP); }
  virtual void SpawnDestructionEffect() {}
  virtual void GetHitPosition(CPosition* out);
  virtual bool ContainsPoint(const CPosition& point, int32_t withHeight);

  // --- damage (damage.cpp) ---
  virtual void SetHP(int32_t hp);
  virtual void HitHP(int32_t amount, int32_t second);
  virtual void HitChemDamage(int32_t total, int32_t steps, CStoreable* source);
  // 1 when the hit destroyed the object.
  virtual int32_t Hit(const CDamageRecord& record);
  virtual void OnDamaged() {}
  virtual int32_t GetArmour0() { return RecordInt(RV_ACTIVE_ARMOUR0); }
  virtual int32_t GetArmour1() { return RecordInt(RV_ACTIVE_ARMOUR0 + 1); }
  virtual int32_t GetArmour2() { return RecordInt(RV_ACTIVE_ARMOUR0 + 2); }
  virtual int32_t GetShieldForHit() { return 0; }
  virtual int32_t GetMaxShieldForHit() { return 0; }
  virtual int32_t HitShield(const int32_t* values, int32_t damage) {
    (void)values, (void)damage;
    return 0;
  }
  virtual int32_t GetMaxElectronics() { return 0; }
  virtual int32_t GetElectronics() { return 0; }
  virtual int32_t HitElectronics(int32_t damage) {
    (void)damage;
    return 0;
  }
  virtual int32_t IsElectronicsDamaged() { return 0; }
  virtual int32_t GetMind() { return 0; }
  virtual int32_t GetMaxMind() { return 0; }
  virtual int32_t HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
    (void)missile, (void)damage, (void)a, (void)b;
    return 0;
  }
  // The percentage an active damage-reduction effect takes off the fourth
  // damage value (owned objects); 0 here.
  virtual int32_t GetDamageReduction() { return 0; }
  // The object that fired a missile (missiles answer it).
  virtual CStoreable* GetShooter() { return nullptr; }
  // A beam or blast hitting again while no new target point was set: the
  // target does not react to the attacker (missiles answer it).
  virtual int32_t IsRepeatedBeamHit() { return 0; }
  // Fog ghosts answer their ghost flags.
  virtual uint32_t GetGhostFlags() const { return 0; }
  // Units moving on land answer 1.
  virtual int32_t IsMovingOnLand() { return 0; }
  virtual void OnKill(CStoreable* victim) { (void)victim; }
  virtual uint16_t GetSeenMask() { return m_nSeenBy; }
  virtual void SetSeenMask(uint16_t mask) { m_nSeenBy = mask; }
  virtual uint16_t IsSeenBy(uint16_t mask) { return static_cast<uint16_t>(mask & m_nSeenBy); }
  virtual int32_t IsSeenByAll() { return 1; }
  virtual void BeginVisibilityUpdate() {}
  // Fetches into the cache what Update reads beyond the grid walk's own
  // fields: the update pass calls it for the objects a few places ahead,
  // stage 0 farthest (the object's own memory), then 1 and 2 for what its
  // pointers reach. It only fetches: nothing is read for the game's sake.
  virtual void FetchForUpdate(int32_t stage) const { (void)stage; }
  virtual void UpdateSight() {}
  virtual void MarkSeenBy(uint16_t mask) { (void)mask; }
  virtual void ClearSeenBy(uint16_t mask);

  void LoseHP(int32_t amount) { HitHP(amount, 1); }
  void KillNow(CStoreable* killer);
  void UpdateDamageLook();
  float GetDamageLook() const;
  bool IsChemDamageRunning() const { return m_nChemSteps > 0; }
  // One chemical step; 0 when it destroyed the object.
  int32_t StepChemDamage();
  void CreateDamageEffect();
  CStoreable* GetDamageEffect() const { return m_pDamageEffect; }
  void ReleaseDamageEffect();
  // Makes the damage effect (record value 13) attached at the "SMOKE" mount
  // point; installed by the effect objects. Null: no effect is made.
  using DamageEffectMaker = CStoreable* (*)(CStoreable* object, ParamID effectRecord);
  static void SetDamageEffectMaker(DamageEffectMaker maker);
  static void ClearShieldKinds(int32_t* values) { values[3] = values[4] = values[5] = 0; }
  // What a hit of the weapon would do, without doing it.
  int32_t PredictHit(const CWeaponValues& weapon, int32_t keepAtLeastOne, CHitPrediction* out);
  // Hits that destroy the object, disable its electronics or break its mind
  // (fewest); INT32_MAX when none can.
  int32_t HitsToDestroy(const CWeaponValues* weapon, int32_t strength, int32_t useMaxima);

  // --- map-object helpers ---
  void SetVisitStamp(int32_t column, uint32_t value, CStoreable* viaPart);
  void UpdateVisualTransform();
  void AlignToTerrainNow() { AlignToTerrain(GetAlignMode()); }
  static void ComputeTerrainAlignment(CObjectWorld* world, const CModelDesc* model, CPosition* pos,
                                      CDirection* dir, int32_t mode);
  int32_t CountdownDrawn();
  bool WasDrawnRecently() const { return m_nDrawnCountdown != 0; }
  void PaintMinimapMark(int32_t on, CStoreable* forcing, int32_t cellX, int32_t cellY, uint8_t heading);
  void UpdateMapMarker(int32_t cellX, int32_t cellY);
  void ShowOnMinimap(int32_t on);
  void HideMinimapMarkIfUnseen();
  void ShowMinimapMarkIfSeen();
  void RefreshMinimapMark();
  void MoveMinimapMark(int32_t cellX, int32_t cellY);

  // --- footprint geometry ---
  bool IsPointObject() const { return !m_Visual.pModel || m_Visual.pModel->bNoFootprint; }
  const CFootprint* FootprintOf(uint8_t heading) const;
  bool GetFootprintRect(int32_t cellX, int32_t cellY, uint8_t dir, CFootprintRect* out) const;
  bool GetFootprintRectHere(CFootprintRect* out) const { return GetFootprintRect(CellX(), CellY(), m_Dir.heading, out); }
  bool FootprintContainsCell(int32_t cellX, int32_t cellY, uint8_t dir, int32_t x, int32_t y) const;
  bool OccupiesCell(int32_t x, int32_t y) const { return FootprintContainsCell(CellX(), CellY(), m_Dir.heading, x, y); }
  bool FootprintContainsPoint(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p) const;
  bool OccupiesPoint(const CPosition& p) const { return FootprintContainsPoint(CellX(), CellY(), m_Dir.heading, p); }
  bool CellIsOnFootprintBorderAt(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p, int32_t second) const;
  bool CellIsOnFootprintBorder(const CPosition& p, int32_t second) const {
    return CellIsOnFootprintBorderAt(CellX(), CellY(), m_Dir.heading, p, second);
  }
  int32_t GetCellTopHeight(int32_t x, int32_t y) const;
  uint32_t DistanceTo(const CStoreable* other) const;
  uint32_t DistanceToCell(int32_t x, int32_t y) const;
  void NearestPointOf(const CStoreable* other, CPosition* out) const;
  void NearestFootprintCell(const CPosition& p, int32_t* outX, int32_t* outY) const;
  bool IsWithinRange3D(const CPosition& p, int32_t range, int32_t* outDistance);
  bool IsWithinRangeAndAngle(const CPosition& p, int32_t range, uint8_t direction, int32_t halfAngle,
                             int32_t* outDistance);
  static bool IsFacingWithin(const CPosition& p, uint8_t direction, int32_t halfAngle, const CPosition& target);
  // Flags free-place tests the unit layer supplies; without them a cell that
  // passes the terrain and occupancy tests is free.
  using PlaceTest = bool (*)(CObjectWorld* world, int32_t x, int32_t y, int32_t z, int32_t radius);
  static void SetPlaceTests(PlaceTest ground, PlaceTest air);
  bool FindFreeCellNear(int32_t cellX, int32_t cellY, uint8_t dir, const CPosition& p, int32_t second,
                        int32_t allowOccupied, int32_t height, int32_t* outX, int32_t* outY);

  int32_t CellX() const { return m_Pos.x >> 8; }
  int32_t CellY() const { return m_Pos.y >> 8; }
  int32_t BlockX() const { return m_Pos.x >> 10; }
  int32_t BlockY() const { return m_Pos.y >> 10; }
  int32_t ModelHeight() const { return m_Visual.pModel ? m_Visual.pModel->nHeight : 0; }

  // Block list links and visit stamps (kept by the world's object grid).
  CStoreable* m_pNext = nullptr;
  CStoreable* m_pPrev = nullptr;
  uint32_t m_nVisitStamp[2] = {0, 0};
  uint32_t m_nSearchStamp = 0;  // target searches; not saved
  CStoreable* m_pOwner = nullptr;
  CObjectWorld* m_pWorld = nullptr;
  CStoreableArray m_CellParts;
  CPosition m_Pos;
  CDirection m_Dir;
  int32_t m_nNetNumber = -1;
  int32_t m_nHP = 0;
  int32_t m_nChemDamage = 0;
  int32_t m_nChemSteps = 0;
  int32_t m_nChemTotal = 0;
  int32_t m_nChemDone = 0;
  CStoreable* m_pChemSource = nullptr;  // counted
  uint16_t m_nHalfHeight = 0;
  uint16_t m_nSeenBy = 0xFFFF;
  // The list bits (CPlayer::GetListBit) of the players whose unit or
  // building list holds this object, and perhaps of some that no longer do:
  // kept by the players' lists for the enemy searches; neither saved nor
  // hashed.
  uint16_t m_nListedBy = 0;
  CStoreable* m_pDamageEffect = nullptr;  // counted
  uint8_t m_MinimapMark[3] = {0, 0, 0};
  int32_t m_nMapMarker = -1;
  uint8_t m_nDrawnCountdown = 0;
};

class CStoreableCellPart : public CStoreable {
 public:
  uint32_t GetClassID() const override { return 0x15; }
  int32_t IsCellPart() const override { return 1; }
  void RemoveCellParts() override {}
  void CreateCellParts() override {}
  void SetOwner(CStoreable* owner);
};

// Registers CStoreable and CStoreableCellPart with the object factory list.
void RegisterStoreableClasses();

// Turns an offset by a direction byte: x' = trunc(y sin d) + trunc(x cos d),
// y' = trunc(y cos d) - trunc(x sin d).
void RotateOffset(int32_t x, int32_t y, uint8_t dir, int32_t* outX, int32_t* outY);
void RotatePointAbout(const CPosition& point, const CPosition& centre, uint8_t dir, CPosition* out);
double SinTable256(uint8_t k);
double CosTable256(uint8_t k);
// Game distance: max + min / 2; approximate 3-D: max + mid / 2 + min / 4.
// Inline: movement's neighbour and detour scans call it per cell.
inline int32_t GameDistance(int32_t dx, int32_t dy) {
  const int64_t a = dx < 0 ? -int64_t{dx} : dx, b = dy < 0 ? -int64_t{dy} : dy;
  const int64_t d = a > b ? a + b / 2 : b + a / 2;
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}
int32_t ApproxDistance3(int32_t dx, int32_t dy, int32_t dz);

// The shared rotation matrix of MakeRotation and TransformPoint.
extern double g_RotationMatrix[3][3];
void MakeRotation(uint8_t heading, uint8_t pitch, uint8_t roll);
void MakeRotationRadians(double heading, double pitch, double roll);
void TransformPoint(int32_t* x, int32_t* y, int32_t* z, uint8_t heading, uint8_t pitch, uint8_t roll);

// The building (class 0x1025) that stands on a cell and passes the sell
// test, or (the second form) also a passive object whose record value 16 has
// neither 0x100 nor 0x200; no reference is taken. The building layer
// installs the sell test (CanBeSold); without one every building passes.
using BuildingSellTest = bool (*)(CStoreable* building);
void SetBuildingSellTest(BuildingSellTest test);
CStoreable* FindBuildingAtCell(CObjectWorld* world, int32_t x, int32_t y);
CStoreable* FindBuildingOrPassiveAtCell(CObjectWorld* world, int32_t x, int32_t y);

// Design text of a "Storeable" line -> the chassis record for a player
// slot; for a design with parts ("Chassis#part,...") also *parts and
// *withParts set (the object is then built with those parts, else with its
// record's). The object designs layer installs its reader; without one the
// text is a record name.
struct CDesignParts;
using StoreableDesignResolver = ParamID (*)(const char* designText, int32_t playerSlot, CDesignParts* parts,
                                            bool* withParts);
void SetStoreableDesignResolver(StoreableDesignResolver resolver);
// Makes the map object of one "Storeable" line of a level's object list;
// null for a line that does not read, a position outside the world, a
// design without chassis or an owned object of an excluded player slot.
CStoreable* CreateStoreableFromText(const char* line, CObjectWorld* world, int32_t skipPlayers);
