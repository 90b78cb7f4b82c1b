// The research manager of a computer player: the objects its race can still
// obtain by research, the per-variant research lists scripts fill, and the
// choice of research by the kind and ability wanted.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/ai/ai_types.h"
#include "game/objects/class_id.h"

class CAIOrder;
class CAIPlayer;
class CStateHash;


struct CAIResearchItem {
  ParamID nObject = 0;
  ResearchID nResearch = 0;
  uint8_t nLevel = 0;
  uint8_t nDepth = 0;
  int32_t bMountable = 1;
};

class CAIResearchManager : public CSerializable {
 public:
  explicit CAIResearchManager(CAIPlayer* owner = nullptr);
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AI_RESEARCH_MANAGER; }

  void Reset();
  void SetOwner(CAIPlayer* owner) { m_pOwner = owner; }
  // Names resolving to no research and variants outside 0..2 are ignored.
  void AddVariantResearch(int32_t variant, const char* name);
  void RegisterObject(ParamID id);
  void RefreshResearchList();
  void OnResearchEnabled(ResearchID r, int32_t enabled);
  void OnResearchDone(ResearchID r);
  bool IsResearchUnderWay(ResearchID r) const;
  void QueueResearch(ResearchID r, uint32_t kinds, uint32_t works, bool urgent);
  void StartResearch(ResearchID r);
  // The research scoring best for the wanted kinds and abilities; -1 when
  // nothing scores.
  ResearchID ChooseResearch(uint32_t kinds, uint32_t works, int32_t level) const;
  // The research order's execution: true when done.
  bool ExecuteResearchOrder(CAIOrder* order);
  void Step();
  int32_t StepVariantResearch();
  int32_t StepWeaponResearch();
  int32_t StepArmourResearch();
  int32_t StepEngineResearch();
  void SetAntiUnitsRelations(int32_t minPercent, int32_t maxPercent, int32_t maxKillTicks, int32_t minKillTicks);
  void HashState(CStateHash& hash) const;

  // Score of one object record for the wanted words; kNoScore when the
  // record does not qualify.
  static int32_t Score(ParamID id, uint32_t kinds, uint32_t works);
  static constexpr int32_t kNoScore = INT32_MIN;
  // Longest chain of prerequisites (10 for a bad number or a chain past 10).
  static int32_t PrerequisiteDepth(ResearchID r, int32_t level = 0);

  CAIPlayer* m_pOwner = nullptr;
  std::vector<CAIResearchItem> m_arrItems;
  CAIObjectType m_Obtainable;
  CAIObjectType m_Available;
  int32_t m_nLastCounterResearch = 0;
  int32_t m_bChanged = 1;
  double m_fAntiUnitMinRelation = 0.7;
  double m_fAntiUnitMaxRelation = -0.01;
  int32_t m_nAntiUnitMaxKillTicks = 1000;
  int32_t m_nAntiUnitMinKillTicks = 0;
  std::vector<ResearchID> m_arrVariantResearch[3];

 private:
  void StepCounterResearch(bool* queued);
  ResearchID FindCounterResearch(ParamID product, bool* urgent) const;
  void CollectProducts(ResearchID r, std::vector<CAIResearchItem>& out) const;
};
