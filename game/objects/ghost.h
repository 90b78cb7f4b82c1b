// CFogGhost (class 0x205): the remembered image of a building, an artefact
// or a mine that some players have lost sight of. A frozen copy of the
// object's look stays on those players' maps until they see the place
// again; its seen mask holds the players that remember it. Every peer runs
// every player's sight, so ghosts are game state (saved and hashed); only
// their minimap marks and map markers follow the local player.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "game/objects/class_id.h"
#include "game/objects/storeable.h"

class CActive;

// Ghost flags.
enum : uint8_t {
  GHOST_LISTED = 0x01,
  GHOST_MINIMAP = 0x02,
  GHOST_LIGHTS_ON = 0x04,
  GHOST_HAS_LIGHTS = 0x08,
  GHOST_OWNED = 0x10,
  GHOST_BUILDING = 0x20,
  GHOST_MINE = 0x40,
};

// What the weapons layer knows of mounted parts: a part's three angle bytes
// (turn, elevation, mount direction) and its own parts. Without them a part
// ghost keeps direction 0 and no sub-parts are copied.
struct CGhostHooks {
  bool (*partAngles)(CGameObject* part, CDirection* out) = nullptr;
  CRefObjectArray<CGameObject>* (*subParts)(CGameObject* part) = nullptr;
};
void SetGhostHooks(const CGhostHooks& hooks);
const CGhostHooks& GetGhostHooks();

class CFogGhost : public CStoreable {
 public:
  CFogGhost() = default;
  ~CFogGhost() override;

  // Records come from the ghost pool; null when it is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_FOG_GHOST; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void ReleaseLinks() override;
  void DropStreamLinks() override;
  int32_t OnVisualEvent(int32_t value) override;
  int32_t RefreshVisual(int32_t value) override;
  void CreateVisual(int32_t on) override;
  int32_t GetMountIndex() override { return m_nMountIndex; }
  void SetSideColor(int32_t index) override;
  void SetVisualAnimated(int32_t on) override;
  void SetVisualFlag(int32_t on) override;
  void SetParentVisual(CGameObject* parent, int32_t now) override;
  void SetVisualDamage(float amount, int32_t twice) override;
  void SetVisualEffect(int32_t kind, float amount) override;
  void SetVisible(int32_t on) override;
  void Remove(int32_t permanently) override;
  int32_t GetMinimapMark(int32_t* column, int32_t* row) override;
  int32_t IsNetworked() override { return 0; }
  int32_t IsListedWhenDrawn() override { return 0; }
  void BeginVisibilityUpdate() override;
  void ClearSeenBy(uint16_t mask) override;
  void MarkSeenBy(uint16_t mask) override;
  int32_t GetPresencePlayer() override { return m_nPresencePlayer < 0 ? 15 : m_nPresencePlayer; }
  int32_t GetMaxHP() override;
  uint32_t GetGhostFlags() const override { return m_nGhostFlags; }
  void HashState(CStateHash& hash) const override;

  // True when no player of the mask remembers the ghost; a mine's ghost
  // answers true to every observer but a hero.
  int32_t IsSeenByAllFor(CActive* observer, uint16_t mask);

  // A ghost of the source for the players of the mask (only those taking
  // part in the session); null for no source, no such player or a full pool.
  static CFogGhost* Create(CStoreable* source, uint16_t mask);
  // The ghost in the object's block with its record, position and direction
  // that one of the players remembers.
  static CFogGhost* FindGhostOf(CStoreable* object, uint16_t mask);
  // The object the ghost stands for, when it still stands at the ghost's
  // place.
  CStoreable* FindSource();
  CStoreable* GetSource() const { return m_pSource; }
  // Live ghost records in the pool.
  static int32_t PoolLiveCount();

  CStoreable* m_pSource = nullptr;  // counted
  uint8_t m_nGhostFlags = 0;
  uint8_t m_nMinimapColumn = 0, m_nMinimapRow = 0;
  int8_t m_nSideColor = -1;
  int8_t m_nPresencePlayer = -1;
  int8_t m_nMountIndex = -1;
  CFogGhost* m_pParent = nullptr;  // not counted: the parent's part list holds this one
  CRefObjectArray<CFogGhost> m_arrParts;
  bool m_bReleasing = false;  // not saved: set only while ReleaseLinks runs

 private:
  void CopyFrom(CStoreable* source, uint16_t mask);
  void CopyParts(CGameObject* owner, CRefObjectArray<CGameObject>& parts);
  void AttachToParent();
};

void RegisterGhostClass();

// Process-wide counts (the demo prints them); not game state.
struct CPassiveWorldStatistics {
  int64_t nGhostsMade = 0;
  int64_t nGhostsForgotten = 0;
  int64_t nRollsStarted = 0;
};
CPassiveWorldStatistics& GetPassiveWorldStatistics();
