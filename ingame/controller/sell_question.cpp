// The sell question: selling the single selected building asks first,
// telling what part of its return the player's stores cannot take.
#include <algorithm>

#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_object.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/describe/type_description.h"
#include "ui/message_box.h"
#include "ui/window.h"

namespace sell_question_cpp {

// The message box is given this variable's address, and SellAnswer compares it with CONTROL_YES
// once the box has closed.
int32_t g_sellAnswer = 0;

bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }

// On Yes the building is sold when it is still alive and the one selected.
int32_t SellAnswer(CInterfaceWindow* box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t r = StandardDialogCallback(box, message, wParam, lParam);
  if (message != WMSG_CLOSED) return r;
  auto* building = dynamic_cast<CBuilding*>(GetSellBuildingObject());
  // Life and selection are tested again because the building was chosen when the question opened,
  // not when it was answered.
  if (g_sellAnswer == CONTROL_YES && IsLive(building) && GameControl::GetSingleSelectedObject() == building) {
    CCommand* order = new CCommand(eCommandSellBuilding);
    GameControl::IssueCommand(order, building, nullptr, 0);
    order->Release();
  }
  // This runs for No as well as Yes, and only after the order is issued, since the slot's counted
  // reference is what keeps the building while it is being used here.
  SetSellBuildingObject(nullptr);
  return r;
}

// The question's text; empty when the option sells without asking.
CWString SellQuestionText(CBuilding* building) {
  const CWString name = GetTypeName(building->m_nParamID);
  int32_t amounts[3] = {}, capacities[3] = {}, returns[3] = {};
  if (const CPlayer* local = CGame::GetLocalPlayer()) {
    local->GetResourceAmounts(amounts, 1, 1, nullptr);
    local->GetResourceCapacities(capacities, 1, 1, nullptr);
  }
  CBuilding::GetSaleValue(building, returns);
  bool allFull = false, partlyLost = false;
  for (int32_t k = 0; k < 3; ++k) {
    if (returns[k] <= 0) continue;
    if (amounts[k] == capacities[k]) allFull = true;
    else if (capacities[k] < amounts[k] + returns[k]) partlyLost = true;
  }
  // A partial loss outranks a full store: its list also covers full stores, since those meet the
  // same overflow test.
  if (partlyLost) {
    static const char* const kPrice[3] = {"translatePriceCrystal", "translatePriceMetal", "translatePriceWater"};
    CWString text = FormatTranslated("translateSoldBuildingQuestionNoFreeStorageForPartOfResource", name.c_str());
    for (int32_t k = 0; k < 3; ++k) {
      if (returns[k] <= 0 || capacities[k] >= amounts[k] + returns[k]) continue;
      text.Append(u"\n");
      // The loss is the overflow, capped at the return. With 900 stored of 1000 and a return of
      // 250, 150 is lost; with 1100 stored, the overflow of 350 is cut to 250.
      text.Append(FormatTranslated(kPrice[k], std::min(returns[k], amounts[k] + returns[k] - capacities[k])));
    }
    return text;
  }
  if (allFull) return FormatTranslated("translateSoldBuildingQuestionNoFreeStorageForAllResource", name.c_str());
  // The hook is asked only after both storage checks, so a sale that would lose resources still
  // brings up the question.
  const IngameQuestionHooks& hooks = GetIngameQuestionHooks();
  if (hooks.autoSellBuilding && hooks.autoSellBuilding()) return CWString();
  return FormatTranslated("translateSoldBuildingQuestion", name.c_str());
}

}  // namespace sell_question_cpp

int32_t AskSellBuilding() {
  using namespace sell_question_cpp;
  auto* building = dynamic_cast<CBuilding*>(GameControl::GetSingleSelectedObject());
  SetSellBuildingObject(building);
  if (!IsLive(building)) {
    SetSellBuildingObject(nullptr);
    return 0;
  }
  const CWString text = SellQuestionText(building);
  // Empty text means no box opens, so the held building is dropped here instead of in SellAnswer.
  if (text.IsEmpty()) {
    SetSellBuildingObject(nullptr);
    return 0;
  }
  // Cleared before the box opens so that a Yes from an earlier question cannot count for this one.
  g_sellAnswer = 0;
  ShowMessageBox(text, MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO, SellAnswer, &g_sellAnswer, nullptr, 1, 1, 1);
  return 1;
}
