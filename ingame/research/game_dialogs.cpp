/*
 * Turns type records into the icons and portraits shown on animated buttons, runs the portraits'
 * face animation, keeps tooltips by control id and connects the dialogs to the rest of the game.
 * The Build functions fill an item array and return the icon view; the Show functions pass that
 * result on to a button. Orders for one object go through a replaceable function pointer.
 * InstallGameDialogs has to run before the openers are used, because it puts them into the shared
 * service tables.
 */
#include "ingame/research/game_dialogs.h"

#include <cstdlib>
#include <vector>

#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/windows/ingame_dialog.h"
#include "ui/anim_button.h"
#include "ui/text_element.h"

namespace game_dialogs_cpp {
void DefaultSink(CCommand* order, CActive* object) {
  const std::vector<CActive*> none;
  GameControl::IssueCommand(order, object, &none, 0);
}
// Never null: SetObjectOrderSink puts DefaultSink back when given null, so IssueObjectOrder calls
// it without a test.
void (*g_sink)(CCommand*, CActive*) = DefaultSink;
}  // namespace game_dialogs_cpp

void ShowTypeIcon(CAnimButtonControl* button, ParamID type, int32_t team) {
  if (!button) return;
  CIconItemArray icon;
  const CParamRecord* view = type ? BuildObjectIcon(type, icon, false, true) : nullptr;
  SetButtonIcon(button, icon, view, 0, team);
}

const CParamRecord* PortraitRecord(ParamID type) {
  const ParamID head = ParamID(GetParamInt(type, RV_AGENT_PORTRAIT));
  const CParamRecord* r = head ? GetParamRecord(head) : nullptr;
  // Value 0 must be a non-empty string; BuildPortraitIcon relies on this when it passes the name
  // on without a test.
  return r && r->IsString(0) && r->GetString(0) && *r->GetString(0) ? r : nullptr;
}

const CParamRecord* AuctionPortraitAnimation(ParamID type) {
  const ParamID head = type ? ParamID(GetParamInt(type, RV_AGENT_PORTRAIT)) : 0;
  return head ? GetParamRecord(head) : nullptr;
}

const CParamRecord* GroupPortraitAnimation(ParamID type) {
  const ParamID head = type && IsClassOf(uint32_t(GetParamInt(type, RV_CLASS_ID)), CLASS_HERO)
                           ? ParamID(GetParamInt(type, RV_HERO_PORTRAIT))
                           : 0;
  return head ? GetParamRecord(head) : nullptr;
}

namespace {
// Values past the end of a short record read as 0, so a pair missing altogether is 0 and 0 and
// counts as an empty range.
int32_t RangeValue(const CParamRecord* r, int32_t i) { return i < r->GetValueCount() ? r->GetInt(i) : 0; }
}  // namespace

int32_t CountPortraitRanges(const CParamRecord* record) {
  int32_t n = 0;
  for (int32_t k = 0; record && k < 4; ++k)
    n += RangeValue(record, RV_PORTRAIT_FACE_FIRST0 + 2 * k) != RangeValue(record, RV_PORTRAIT_FACE_LAST0 + 2 * k);
  return n;
}

void StartPortraitAnimation(PortraitAnimation& a, CAnimButtonControl* button) {
  const int32_t count = CountPortraitRanges(a.record);
  if (!count) return;
  int32_t pick = std::rand() % count;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t first = RangeValue(a.record, RV_PORTRAIT_FACE_FIRST0 + 2 * k);
    const int32_t last = RangeValue(a.record, RV_PORTRAIT_FACE_LAST0 + 2 * k);
    // pick counts down over non-empty ranges only, because the first test short-circuits. With
    // ranges {5,5}, {10,14}, {20,26}, {0,0} the count is 2; a pick of 1 passes over the second
    // range, becomes 0 and takes the third: index 2, frame 20, end 26.
    if (first == last || pick--) continue;
    a.index = k;
    a.frame = first;
    a.end = last;
    break;
  }
  if (button) button->SetItemFrame(0, a.frame);
}

int32_t StepPortraitAnimation(PortraitAnimation& a, CAnimButtonControl* button) {
  if (a.end < 0) return 0;
  // The end frame was already set by the step before, so the range stops here. frame and end keep
  // their values, so further calls return 0 until StartPortraitAnimation picks again.
  if (a.frame == a.end) {
    a.index = -1;
    return 0;
  }
  // A range may run backwards: {14, 10} plays 14, 13, 12, 11, 10.
  a.frame += a.frame < a.end ? 1 : -1;
  if (button) button->SetItemFrame(0, a.frame);
  return 1;
}

const CParamRecord* BuildPortraitIcon(ParamID type, CIconItemArray& items, int32_t* set) {
  const CParamRecord* head = type ? PortraitRecord(type) : nullptr;
  *set = head ? 1 : 0;
  // Type 0 empties the items and returns null; a type without a usable portrait falls back to its
  // own icon, with the set left at 0.
  if (!head) return type ? BuildObjectIcon(type, items, false, true) : (items.SetSize(0, -1, false), nullptr);
  return BuildIconItems(head->GetString(0), head->GetInt(RV_PORTRAIT_FLAGS) & 0x20, head->GetInt(RV_PORTRAIT_ANIMATION), items, true);
}

void ShowPortrait(CAnimButtonControl* button, ParamID type, int32_t team) {
  if (!button) return;
  CIconItemArray icon;
  int32_t set = 0;
  const CParamRecord* view = BuildPortraitIcon(type, icon, &set);
  SetButtonIcon(button, icon, view, set, team);
}

const CParamRecord* BuildGroupIcon(ParamID type, CIconItemArray& items, int32_t* set) {
  *set = 0;
  const ParamID head = type && IsClassOf(uint32_t(GetParamInt(type, RV_CLASS_ID)), CLASS_HERO)
                           ? ParamID(GetParamInt(type, RV_HERO_PORTRAIT))
                           : 0;
  const CParamRecord* r = head ? GetParamRecord(head) : nullptr;
  // Unlike in BuildPortraitIcon, the fallback to the type's icon depends on the record alone: a
  // portrait record without a name gives an empty icon with set 1.
  if (!r) return type ? BuildObjectIcon(type, items, false, true) : (items.SetSize(0, -1, false), nullptr);
  *set = 1;
  const char* name = r->IsString(0) ? r->GetString(0) : nullptr;
  if (!name || !*name) {
    items.SetSize(0, -1, false);
    return nullptr;
  }
  return BuildIconItems(name, r->GetInt(RV_PORTRAIT_FLAGS) & 0x20, r->GetInt(RV_PORTRAIT_ANIMATION), items, true);
}

void ShowGroupIcon(CAnimButtonControl* button, ParamID type, int32_t team) {
  if (!button) return;
  CIconItemArray icon;
  int32_t set = 0;
  const CParamRecord* view = BuildGroupIcon(type, icon, &set);
  SetButtonIcon(button, icon, view, set, team);
}

int32_t LocalTeamNumber() {
  const CPlayer* p = CGame::GetLocalPlayer();
  const CGamePlayer* g = p ? p->GetGamePlayer() : nullptr;
  return g ? g->m_nTeam : 0;
}

CAnimButtonControl* ReplaceByAnimButton(CInterfaceWindow* window, int32_t id, uint32_t style) {
  CInterfaceControl* old = window ? window->GetControl(id) : nullptr;
  if (!old) return nullptr;
  // Rectangle and frame style are read before Destroy, since the old control is not to be used
  // afterwards. It goes first so that its id is free for the button.
  const RECT r = old->GetRect();
  const CFrameStyle* frame = old->GetFrameStyle();
  old->Destroy();
  return MakeControl<CAnimButtonControl>(
      [&](CAnimButtonControl* c) { return c->CreateAnim(style, r, window, id, frame); });
}

void CControlTooltips::Set(int32_t id, CInterfaceElement* control, const CWString& text) {
  // The old tooltip goes first in every case, so a missing control, an empty text or a failed
  // Create leaves the id with neither label nor text.
  Remove(id);
  if (!control || text.IsEmpty()) return;
  auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
  if (!label->Create(text, control, nullptr, 0x800000)) return;
  m_labels[id] = label;
  m_texts[id] = text;
}

const CWString* CControlTooltips::Text(int32_t id) const {
  auto it = m_texts.find(id);
  return it == m_texts.end() ? nullptr : &it->second;
}

void CControlTooltips::Remove(int32_t id) {
  auto it = m_labels.find(id);
  if (it != m_labels.end()) {
    if (it->second && it->second->IsOpen()) it->second->CloseElement();
    m_labels.erase(it);
  }
  m_texts.erase(id);
}

void CControlTooltips::Clear() {
  for (auto& [id, label] : m_labels)
    if (label && label->IsOpen()) label->CloseElement();
  m_labels.clear();
  m_texts.clear();
}

void IssueObjectOrder(CCommand* order, CActive* object) {
  if (order && object) game_dialogs_cpp::g_sink(order, object);
}

void SetObjectOrderSink(void (*sink)(CCommand*, CActive*)) {
  game_dialogs_cpp::g_sink = sink ? sink : game_dialogs_cpp::DefaultSink;
}

#include "game/soldiers/infantry.h"
#include "game/control/control_shared.h"
#include "game/session/session_control.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/agents_panel.h"
#include "ingame/research/inventory_dialog.h"
#include "ingame/research/mission_dialog.h"
#include "ingame/research/money_dialog.h"
#include "ingame/research/upgrade_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ui/window_manager.h"

namespace game_dialogs_cpp {
bool g_agentsPanelOn = true;
}  // namespace game_dialogs_cpp

int32_t AskHeroInventory(CActive* object) {
  CHero* hero = dynamic_cast<CHero*>(object);
  // A null object or one that is not a hero gives null above, and then the first hero in the
  // selection is taken. Ownership is tested afterwards, so another player's hero ends the search
  // without opening anything.
  if (!hero)
    for (CActive* a : control_shared::SelectionActives())
      if ((hero = dynamic_cast<CHero*>(a)) != nullptr) break;
  if (hero && hero->m_pPlayer == static_cast<COwnerPlayer*>(CGame::GetLocalPlayer())) OpenInventoryDialog(hero);
  return 1;
}

void InstallGameDialogs() {
  // Each hook table is copied, changed and set back whole, so that entries filled in elsewhere
  // stay in place.
  IngameServices s = GetIngameServices();
  s.openMoneyConfig = [] { OpenMoneyConfigDialog(); };
  SetIngameServices(s);
  SessionControlHooks session = GetSessionControlHooks();
  session.openMissionChoice = ReplaceMissionChoice;
  session.addMissionChoice = [](const char* name, const char* description, const char* picture, int32_t animation) {
    AddMissionChoice(name, description, picture, animation);
  };
  SetSessionControlHooks(session);
  IngamePanelCreators creators = GetIngamePanelCreators();
  creators.sharedPanelObject = []() -> CStoreable* { return GetInventoryHero(); };
  // The inventory open at the save opens again for its hero while he lives
  // and is the local player's.
  creators.restoreSharedPanelObject = [](CStoreable* object) -> int32_t {
    auto* hero = dynamic_cast<CHero*>(object);
    if (!hero || !(hero->m_nFlags & OBJ_LIVE) || hero->m_pPlayer != static_cast<COwnerPlayer*>(CGame::GetLocalPlayer()))
      return 0;
    // An inventory already open for this hero counts as restored, without a second dialog.
    return GetInventoryHero() == hero || OpenInventoryDialog(hero) ? 1 : 0;
  };
  creators.upgradeDialogEntries = [](std::vector<CStoreable*>* buildings) {
    for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
      if (auto* dialog = dynamic_cast<CUpgradeDialog*>(GetInterfaceWindow(i))) {
        // Only the first upgrade dialog found is listed; without one the vector stays as it came.
        for (const CUpgradeDialog::Entry& e : dialog->Buildings()) buildings->push_back(e.building.get());
        return;
      }
  };
  // Read once, at installation: changing the flag later has no effect on the creators already set.
  if (game_dialogs_cpp::g_agentsPanelOn) {
    creators.agentsPanel = CreateAgentsPanel;
    creators.agentsPanelEntries = ListAgentsPanelEntries;
    creators.restoreAgentsPanelEntries = RestoreAgentsPanelEntries;
  }
  SetIngamePanelCreators(creators);
}
