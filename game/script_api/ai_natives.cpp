// The AI control natives and "EnableAI": switch a computer player's activities, pick its
// variant and own-step weights, feed its research lists, tune the anti-unit
// analysis and queue building orders. A handle whose player has no computer
// player is reported by the native's name and changes nothing.
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"

namespace ai_natives {

// Lets scripts steer a computer player by resolving a player handle to its brain and then writing
// to the brain or to its research, commander or harvest part. Most natives enter through Checked,
// which reports a missing brain under the native's name; those that need a different report or a
// combined test call Brain directly. A brain that lacks the part concerned is skipped without a
// report. BindAINatives connects the bodies to their script numbers.
CAIPlayer* Brain(uint32_t handle) {
  CPlayer* p = handle ? dynamic_cast<CPlayer*>(ResolveScriptPlayer(handle)) : nullptr;
  return p ? dynamic_cast<CAIPlayer*>(p->GetBrain()) : nullptr;
}

// Still returns null after reporting, so every caller must test the result before using it.
CAIPlayer* Checked(const char* name, uint32_t handle) {
  CAIPlayer* ai = Brain(handle);
  if (!ai) ZCReportError(name);
  return ai;
}

// The master option; a player without a computer player is reported with
// its handle.
void EnableAI(uint32_t h, int32_t on) {
  CAIPlayer* ai = Brain(h);
  if (!ai) {
    ZCReportErrorX("EnableAI", h);
    return;
  }
  ai->SetEnabled(on != 0);
}

// The mask is reinterpreted as unsigned bits, so a script passing -1 selects all 32 options.
void SetAIControlOptions(uint32_t h, int32_t mask, int32_t set) {
  CAIPlayer* ai = Checked("SetAIControlOptions", h);
  if (!ai) return;
  ai->SetControlOptions(static_cast<uint32_t>(mask), set != 0);
}

// Answers 1 only if the master bit is on and at least one bit of the mask is set. With the master
// on and only bit 2 set, a mask of 6 answers 1; a mask of 0 always answers 0.
int32_t IsSetAIControlOptions(uint32_t h, int32_t mask) {
  CAIPlayer* ai = Checked("IsSetAIControlOptions", h);
  if (!ai) return 0;
  return (ai->m_dwOptions & eAIControlOn) && (ai->m_dwOptions & static_cast<uint32_t>(mask)) ? 1 : 0;
}

void AddNewVariantResearchByName(uint32_t h, int32_t variant, ScriptText name) {
  CAIPlayer* ai = Brain(h);
  if (!ai || !name.IsValid()) {
    ZCReportError("AddNewVariantResearch");
    return;
  }
  // The ID serves only to reject unknown names; the research list is given the name itself.
  if (FindResearchID(name.c_str()) == 0) {
    ZCReportErrorS("AddNewVariantResearch - bad researchID", name.c_str());
    return;
  }
  if (ai->m_pResearch) ai->m_pResearch->AddVariantResearch(variant, name.c_str());
}

// Shares its report text with the by-name native, so the two cannot be told apart in the error
// output.
void AddNewVariantResearchPercent(uint32_t h, int32_t variant, int32_t state, int32_t percent) {
  CAIPlayer* ai = Checked("AddNewVariantResearch", h);
  if (ai) ai->SetAIVariantStatePercent(variant, state, percent);
}

// The variant is stored directly, without a range check here.
void SetAIVariant(uint32_t h, int32_t variant) {
  CAIPlayer* ai = Checked("SetAIVariant", h);
  if (ai) ai->m_nVariant = variant;
}

// Accepts its two arguments and ignores them, so even a bad handle produces no report.
void AIControlNoOp(uint32_t, int32_t) {}

// The percentages come minimum first but the ticks come maximum first. All four are plain
// integers, so a swapped pair would still compile.
void SetAntiUnitsRelations(uint32_t h, int32_t minPercent, int32_t maxPercent, int32_t maxTicks, int32_t minTicks) {
  CAIPlayer* ai = Checked("SetAntiUnitsRelations", h);
  if (ai && ai->m_pResearch) ai->m_pResearch->SetAntiUnitsRelations(minPercent, maxPercent, maxTicks, minTicks);
}

void AddAIBuildingOrder(uint32_t h, int32_t type) {
  CAIPlayer* ai = Brain(h);
  const CPlayerServices& s = GetPlayerServices();
  // Campaign games refuse the order with the same report as a missing brain. If no gameKind hook
  // is set, the game counts as not being a campaign.
  if (!ai || (s.gameKind && s.gameKind() == GAME_KIND_CAMPAIGN)) {
    ZCReportError("AddAIBuildingOrder");
    return;
  }
  CAIOrder* order = CAIOrder::Create(eCommandPlayerBuildBuilding, 13);
  if (!order) return;
  order->m_nKindKey = type;
  order->m_nParam = -1;
  ai->AddAIOrder(order);
  // Gives up this function's own reference, and only after the order has been queued. The pointer
  // must not be used past this point.
  order->Release();
}

// The platoon commander's sizes, attack delay and queen platoon size.
void SetDefaultAIPlatoonsSize(uint32_t h, int32_t capture, int32_t combat, int32_t tank, int32_t artillery) {
  CAIPlayer* ai = Checked("SetDefaultAIPlatoonsSize", h);
  // Leaving here keeps the four sizes together: either all are written or none is.
  if (!ai || !ai->m_pCommander) return;
  ai->m_pCommander->m_nCapturePlatoonSize = capture;
  ai->m_pCommander->m_nCombatPlatoonSize = combat;
  ai->m_pCommander->m_nTankPlatoonSize = tank;
  ai->m_pCommander->m_nArtilleryPlatoonSize = artillery;
}
// The delay goes into the commander as passed, with no unit conversion.
void SetDefaultAttackTimeDelay(uint32_t h, int32_t seconds) {
  CAIPlayer* ai = Checked("SetDefaultAttackTimeDelay", h);
  if (ai && ai->m_pCommander) ai->m_pCommander->m_nAttackDelay = seconds;
}
void SetQueenPlatoonMaxSize(uint32_t h, int32_t size) {
  CAIPlayer* ai = Checked("SetQueenPlatoonMaxSize", h);
  if (ai && ai->m_pCommander) ai->m_pCommander->m_nQueenPlatoonMaxSize = size;
}
void SetMaxCheatResourcesCount(uint32_t h, int32_t count) {
  CAIPlayer* ai = Checked("SetMaxCheatResourcesCount", h);
  if (ai && ai->m_pHarvest) ai->m_pHarvest->m_nMaxCheatResources = count;
}
void SetMaxHarvestingObjectsCount(uint32_t h, int32_t count) {
  CAIPlayer* ai = Checked("SetMaxHarvestingObjectsCount", h);
  if (ai && ai->m_pHarvest) ai->m_pHarvest->m_nMaxHarvestingObjects = count;
}
}  // namespace ai_natives

// The numbers have gaps, so each body is bound with its own literal. 194 is bound to the empty
// body, which makes it a valid call without effect.
void BindAINatives(ScriptNativeBinder& b) {
  using namespace ai_natives;
  b.Bind(94, ScriptNative<EnableAI>());
  b.Bind(191, ScriptNative<SetAIVariant>());
  b.Bind(192, ScriptNative<AddNewVariantResearchPercent>());
  b.Bind(193, ScriptNative<AddNewVariantResearchByName>());
  b.Bind(194, ScriptNative<AIControlNoOp>());
  b.Bind(195, ScriptNative<IsSetAIControlOptions>());
  b.Bind(196, ScriptNative<SetAIControlOptions>());
  b.Bind(818, ScriptNative<SetDefaultAIPlatoonsSize>());
  b.Bind(819, ScriptNative<SetDefaultAttackTimeDelay>());
  b.Bind(831, ScriptNative<SetAntiUnitsRelations>());
  b.Bind(832, ScriptNative<SetMaxCheatResourcesCount>());
  b.Bind(833, ScriptNative<SetMaxHarvestingObjectsCount>());
  b.Bind(834, ScriptNative<AddAIBuildingOrder>());
  b.Bind(841, ScriptNative<SetQueenPlatoonMaxSize>());
}
