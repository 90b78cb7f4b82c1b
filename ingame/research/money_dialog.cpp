/*
 * Lets the player set the spending shares and send harvesters to resource kinds.
 * OpenMoneyConfigDialog picks the template by whether the player has a harvester of the own race;
 * without one only the sliders work and the harvester row is neither built nor refreshed. OnOpen
 * loads the sliders from the player, and Apply sends all three back as one packed order. The timer
 * recounts the harvesters at most once per game tick and rewrites the labels when the sorted
 * counts differ from those last shown.
 */
#include "ingame/research/money_dialog.h"

#include <algorithm>

#include "engine/Misc/language.h"
#include "game/control/interface_commands.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/harvester.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/anim_button.h"
#include "ui/scroll_bar.h"

namespace money_dialog_cpp {

// Indexed by resource kind, 0 to 2, in the same order as the bits RaceResourceKinds reads.
const char* const kKindNames[3] = {"translateDialogMoneyConfingHarvesterCrystal",
                                   "translateDialogMoneyConfingHarvesterMetal",
                                   "translateDialogMoneyConfingHarvesterWater"};

// Null for a null unit, another class id or a harvester of a foreign race, so both callers below
// count by the same rule.
const CHarvester* OwnRaceHarvester(const CActive* unit) {
  const auto* h = dynamic_cast<const CHarvester*>(unit);
  return h && h->GetClassID() == CLASS_HARVESTER && h->IsSameRaceAsOwner() ? h : nullptr;
}

int32_t LocalTeam() {
  const CPlayer* p = CGame::GetLocalPlayer();
  const CGamePlayer* g = p ? p->GetGamePlayer() : nullptr;
  return g ? g->m_nTeam : 0;
}

// The placeholder becomes an animated button with its id, rectangle and
// frame style showing the type's icon; the labels are moved after it so
// that they are drawn over it.
void ReplaceWithIcon(CInterfaceWindow* w, int32_t id, uint32_t style, ParamID type, std::initializer_list<int32_t> over) {
  // The rectangle and style are read before the placeholder is destroyed, because the new button
  // takes over its place and its id.
  CInterfaceControl* old = w->GetControl(id);
  if (!old) return;
  const RECT r = old->GetRect();
  const CFrameStyle* frame = old->GetFrameStyle();
  old->Destroy();
  auto* b = MakeControl<CAnimButtonControl>([&](CAnimButtonControl* c) { return c->CreateAnim(style, r, w, id, frame); });
  if (!b) return;
  CIconItemArray icon;
  const CParamRecord* view = BuildObjectIcon(type, icon, false, true);
  if (icon.GetSize() > 0) SetButtonIcon(b, icon, view, 0, LocalTeam());
  for (int32_t label : over)
    if (CInterfaceControl* c = w->GetControl(label)) {
      w->MoveChild(c, nullptr);
    }
}

}  // namespace money_dialog_cpp

// Clamping keeps each share inside its own byte: (50, 120, -5) becomes 50, 100 and 0, packed as 50
// + 100 * 256 = 25650.
int32_t MoneyDistributionParam(int32_t buildings, int32_t units, int32_t researches) {
  const auto b = [](int32_t v) { return uint32_t(std::clamp(v, 0, 100)); };
  return int32_t(b(buildings) | (b(units) << 8) | (b(researches) << 16));
}

ParamID GetHarvesterType(const CPlayer* player) {
  if (!player) return 0;
  for (const CActive* unit : player->m_arrUnits)
    if (const CHarvester* h = money_dialog_cpp::OwnRaceHarvester(unit)) return h->m_nParamID;
  return 0;
}

// Inserting at the lower bound keeps the kinds sorted and unique, so two results can be compared
// with ==. Targets 1, -1, 1 give {-1, 1}, {1, 2}.
HarvesterCounts CountHarvesters(const CPlayer* player) {
  HarvesterCounts counts;
  if (!player) return counts;
  for (const CActive* unit : player->m_arrUnits) {
    const CHarvester* h = money_dialog_cpp::OwnRaceHarvester(unit);
    if (!h) continue;
    const int32_t kind = h->GetResourceKindAtTarget();
    auto it = std::lower_bound(counts.begin(), counts.end(), kind,
                               [](const std::pair<int32_t, int32_t>& p, int32_t k) { return p.first < k; });
    if (it == counts.end() || it->first != kind) it = counts.insert(it, {kind, 0});
    ++it->second;
  }
  return counts;
}

// A mask of binary 101 gives the kinds 0 and 2.
std::vector<int32_t> RaceResourceKinds(int32_t race) {
  std::vector<int32_t> kinds;
  const uint32_t mask = uint32_t(GetRaceValue(race, RACE_VALUE_RESOURCE_MASK));
  for (int32_t k = 0; k < 3; ++k)
    if (mask & (1u << k)) kinds.push_back(k);
  return kinds;
}

CMoneyConfigDialog* OpenMoneyConfigDialog() {
  const ParamID harvester = GetHarvesterType(CGame::GetLocalPlayer());
  return static_cast<CMoneyConfigDialog*>(OpenDialog(new CMoneyConfigDialog(harvester),
                                                     harvester ? kMoneyTemplate : kMoneySlidersOnlyTemplate, 0, 1, 0,
                                                     nullptr));
}

int32_t CMoneyConfigDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == CONTROL_OK) {
        Apply();
        return 1;
      }
      if (id == CONTROL_CANCEL) {
        Close();
        return 1;
      }
      // The icon's row is an index into m_kinds and not the kind itself: with kinds {0, 2} the
      // second icon sends to kind 2. The size check also covers the sliders-only dialog, where
      // m_kinds is empty.
      const int32_t row = id - MONEY_ICON_FIRST;
      if (row >= 0 && row < 3 && row < int32_t(m_kinds.size())) SendHarvester(m_kinds[size_t(row)]);
      break;
    }
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_KEYDOWN: {
      const IngameServices& s = GetIngameServices();
      // The shortcut for this dialog also closes it, but not while a capture is active.
      if (!s.isCaptureActive() && s.isShortcutKey && s.isShortcutKey(eShortcutMoneyConfig, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    }
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      if ((lParam & 0xFF) == VKEY_RETURN) {
        Apply();
        return 1;
      }
      break;
    case WMSG_TIMER: RefreshHarvesters(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CMoneyConfigDialog::OnOpen() {
  m_pause.Opened();
  const CPlayer* player = CGame::GetLocalPlayer();
  for (int32_t k = 0; k < 3; ++k)
    if (auto* slider = dynamic_cast<CSliderControl*>(GetControl(MONEY_SLIDER_FIRST + k))) {
      // The range has to be set before the player's stored weight is put in as the position.
      slider->SetRange(0, 100, 0);
      slider->SetStep(10);
      if (player) slider->SetPos(player->m_arrShareWeights[k]);
    }
  if (m_harvester) BuildHarvesterRow();
}

void CMoneyConfigDialog::BuildHarvesterRow() {
  using namespace money_dialog_cpp;
  const CPlayer* player = CGame::GetLocalPlayer();
  const CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  m_kinds = RaceResourceKinds(g ? g->m_nRace : -1);
  for (int32_t j = 0; j < 3; ++j) {
    // A race with fewer than three kinds leaves the remaining icons, counts and names hidden.
    const bool shown = j < int32_t(m_kinds.size());
    for (int32_t id : {MONEY_ICON_FIRST + j, MONEY_COUNT_FIRST + j, MONEY_NAME_FIRST + j})
      if (CInterfaceControl* c = GetControl(id)) c->Show(shown);
    if (!shown) continue;
    if (CInterfaceControl* name = GetControl(MONEY_NAME_FIRST + j)) {
      CWString text;
      Translate(text, kKindNames[m_kinds[size_t(j)]]);
      name->SetText(text);
    }
    ReplaceWithIcon(this, MONEY_ICON_FIRST + j, 0x90000000, m_harvester, {MONEY_COUNT_FIRST + j, MONEY_NAME_FIRST + j});
  }
  for (int32_t id : {MONEY_IDLE_COUNT, MONEY_IDLE_NAME})
    if (CInterfaceControl* c = GetControl(id)) c->Show(1);
  if (CInterfaceControl* none = GetControl(MONEY_IDLE_NAME)) {
    CWString text;
    Translate(text, "translateDialogMoneyConfingHarvesterNone");
    none->SetText(text);
  }
  ReplaceWithIcon(this, MONEY_IDLE_ICON, 0x98000000, m_harvester, {MONEY_IDLE_COUNT, MONEY_IDLE_NAME});
  // The first count is stored as the baseline that RefreshHarvesters compares with.
  m_counts = CountHarvesters(player);
  ShowHarvesterCounts();
}

// A kind with no harvesters has no entry in m_counts and shows 0. The idle label reads the entry
// for kind -1.
void CMoneyConfigDialog::ShowHarvesterCounts() {
  const auto count = [this](int32_t kind) {
    for (const auto& [k, n] : m_counts)
      if (k == kind) return n;
    return 0;
  };
  const auto show = [this](int32_t id, int32_t n) {
    if (CInterfaceControl* c = GetControl(id)) c->SetText(FormatTranslated("translateDialogMoneyConfingHarvesterCountFormat", n));
  };
  show(MONEY_IDLE_COUNT, count(-1));
  for (size_t j = 0; j < m_kinds.size() && j < 3; ++j) show(MONEY_COUNT_FIRST + int32_t(j), count(m_kinds[j]));
}

// The tick is remembered before counting, so further timer messages within the same tick cost
// nothing.
void CMoneyConfigDialog::RefreshHarvesters() {
  if (!m_harvester || CGame::m_nTick == m_lastTick) return;
  m_lastTick = CGame::m_nTick;
  HarvesterCounts scratch = CountHarvesters(CGame::GetLocalPlayer());
  if (scratch == m_counts) return;
  m_counts = std::move(scratch);
  ShowHarvesterCounts();
}

// A slider missing from the template counts as share 0. The order's creation reference is released
// once it has been issued, and the dialog closes last.
void CMoneyConfigDialog::Apply() {
  int32_t shares[3] = {0, 0, 0};
  for (int32_t k = 0; k < 3; ++k)
    if (auto* slider = dynamic_cast<CSliderControl*>(GetControl(MONEY_SLIDER_FIRST + k))) shares[k] = slider->GetPos();
  auto* order = new CCommand(eCommandPlayerSetShareWeights);
  order->m_nParam = MoneyDistributionParam(shares[0], shares[1], shares[2]);
  GetIngameServices().issueCommand(order);
  order->Release();
  Close();
}

// Changes no count here; the labels follow once a later recount finds the harvester's new target.
void CMoneyConfigDialog::SendHarvester(int32_t kind) { IssuePlayerOrder(eCommandPlayerHarvestKind, kind, 0, 0); }
