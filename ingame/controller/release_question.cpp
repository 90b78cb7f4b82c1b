// The release question: the release-agent order (27) of an agent, of a
// vehicle an agent crews or of a transporter that carries one asks first.
#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/units/transporter.h"
#include "game/units/unit.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/describe/type_description.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window.h"

namespace release_question_cpp {

int32_t g_releaseAnswer = 0;
ParamID g_releaseAgentType = 0;

bool IsAgent(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_AGENT); }

}  // namespace release_question_cpp

using namespace release_question_cpp;

CStoreable* FindHeldAgent(CStoreable* object, ParamID type) {
  if (!object) return nullptr;
  if (IsAgent(object)) return !type || object->m_nParamID == type ? object : nullptr;
  if (auto* transporter = dynamic_cast<CTransporter*>(object))
    for (CUnit* u : transporter->m_arrPassengers)
      if (IsAgent(u) && (!type || u->m_nParamID == type)) return u;
  if (auto* unit = dynamic_cast<CUnit*>(object))
    if (CUnit* crew = unit->GetCrew(); IsAgent(crew) && (!type || crew->m_nParamID == type)) return crew;
  return nullptr;
}

namespace release_question_cpp {

// On Yes the agent is released when its holder is still alive on the map
// and still holds an agent of the asked type.
int32_t ReleaseAnswer(CInterfaceWindow* box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t r = StandardDialogCallback(box, message, wParam, lParam);
  if (message != WMSG_CLOSED) return r;
  auto* holder = dynamic_cast<CActive*>(GetReleaseAgentObject());
  if (g_releaseAnswer == CONTROL_YES && holder && (holder->m_nFlags & OBJ_LIVE) && (holder->m_nFlags & OBJ_ON_GRID) &&
      FindHeldAgent(holder, g_releaseAgentType))
    GameControl::IssueReleaseAgentOrder(holder, 1);
  SetReleaseAgentObject(nullptr);
  g_releaseAgentType = 0;
  return r;
}

}  // namespace release_question_cpp

int32_t AskReleaseAgent(CActive* object) {
  CActive* holder = object ? object : GameControl::GetSingleSelectedObject();
  CStoreable* agent = FindHeldAgent(holder, 0);
  if (!agent) return 0;
  SetReleaseAgentObject(holder);
  g_releaseAgentType = agent->m_nParamID;
  g_releaseAnswer = 0;
  const CWString name = EscapeRichText(GetTypeName(agent->m_nParamID));
  ShowMessageBox(FormatTranslated("translateReleaseAgentQuestion", name.c_str()), MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO,
                 ReleaseAnswer, &g_releaseAnswer, nullptr, 1, 1, 1);
  return 1;
}
