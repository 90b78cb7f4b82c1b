// CUnitTrackMarks: the fading trails a tracked or wheeled unit draws on the
// terrain, one per mount point "TRACK1".."TRACK4" of its model. The trails
// themselves belong to the terrain layer and are reached through the unit
// hooks; without them no trail is made.
#pragma once

#include <cstdint>

#include "engine/Misc/refobject.h"
#include "game/objects/class_id.h"
#include "game/objects/state_hash.h"

class CUnit;

class CUnitTrackMarks : public CRefObject {
 public:
  CUnitTrackMarks() = default;
  ~CUnitTrackMarks() override;

  // After the counted part: the unit (object reference), a presence word
  // per trail (written 0: trail data is the terrain layer's), then the last
  // direction, tick counter and restart flag. A present trail is refused.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_UNIT_TRACK_MARKS; }

  void Attach(CUnit* unit) { m_pUnit = unit; }
  void Update();
  // Whether the unit's marks draw this tick: the trails exist and this
  // machine's viewer sees the unit. While not, Update only resets them.
  static bool Draws(CUnit* unit);
  bool IsReset() const { return m_nCounter == 100 && m_bRestart; }
  void RemoveTrails();
  int32_t AllFaded() const;
  void HashState(CStateHash& hash) const;

  CUnit* m_pUnit = nullptr;  // not counted
  void* m_pTrails[4] = {};
  uint8_t m_nLastDir = 0;
  uint8_t m_nCounter = 100;
  uint8_t m_bRestart = 0;
};

void RegisterTrackMarksClass();
